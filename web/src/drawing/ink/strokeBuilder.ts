// Builds the nib nodes of a stroke sample by sample, so that live ink only does new work per frame.
import { normalizePressure } from "../model/pressure";
import type { StrokePoint } from "../model/types";
import { roundCorner } from "./cornerRounding";
import type { InkNode, InkRecipe } from "./inkStyle";
import { nibRadius } from "./nib";
import { smoothSample, type SmoothSample } from "./smoothing";
import { speedScaleAt } from "./speedScale";

export class StrokeBuilder {
  readonly raw: StrokePoint[] = [];
  private smoothed: SmoothSample[] = [];
  private scales: number[] = [];
  /** Corner-rounded nodes of each interior sample, filled once the sample has a successor. */
  private corners: InkNode[][] = [];
  private arc = 0;

  constructor(
    private readonly recipe: InkRecipe,
    private readonly lineWidth: number,
    private readonly withPressure: boolean,
  ) {}

  get count(): number {
    return this.raw.length;
  }

  push(sample: StrokePoint): void {
    const i = this.raw.length;
    const rawSample = { x: sample.x, y: sample.y, p: normalizePressure(sample.pressure) };
    const smooth = i === 0 ? rawSample : smoothSample(this.smoothed[i - 1], rawSample, i, this.recipe.style.positionStreamline);
    const previousRaw = this.raw[i - 1];
    const scale = this.recipe.speed ? speedScaleAt(this.recipe.speed, this.scales[i - 1] ?? 1, previousRaw, sample, i) : 1;
    this.raw.push(sample);
    this.smoothed.push(smooth);
    this.scales.push(scale);
    if (i > 0) {
      const prev = this.smoothed[i - 1];
      const step = Math.hypot(smooth.x - prev.x, smooth.y - prev.y);
      if (Number.isFinite(step)) this.arc += step;
    }
    if (i >= 2) this.corners[i - 1] = this.cornerNodes(i - 1);
  }

  pushAll(samples: readonly StrokePoint[]): this {
    for (const s of samples) this.push(s);
    return this;
  }

  /** Arc length of the smoothed samples plus the way to the last raw sample. */
  totalLength(): number {
    const n = this.raw.length;
    if (n === 0) return 0;
    const last = this.raw[n - 1];
    const s = this.smoothed[n - 1];
    const tail = Math.hypot(last.x - s.x, last.y - s.y);
    return this.arc + (Number.isFinite(tail) ? tail : 0);
  }

  /** Nodes of samples `from..to` (inclusive); the stroke's last sample is placed at the raw point. */
  nodes(from = 0, to = this.raw.length - 1): InkNode[] {
    const out: InkNode[] = [];
    const last = this.raw.length - 1;
    for (let i = Math.max(0, from); i <= Math.min(to, last); i++) {
      if (i === last) {
        const r = this.raw[i];
        out.push({ x: r.x, y: r.y, r: this.radius(i) });
      } else if (i === 0) {
        const s = this.smoothed[0];
        out.push({ x: s.x, y: s.y, r: this.radius(0) });
      } else {
        out.push(...(this.corners[i] ?? this.cornerNodes(i)));
      }
    }
    return out;
  }

  private radius(i: number): number {
    return nibRadius(this.lineWidth, this.smoothed[i].p, this.withPressure, this.scales[i]);
  }

  private cornerNodes(i: number): InkNode[] {
    const r = this.radius(i);
    return roundCorner(this.smoothed[i - 1], this.smoothed[i], this.smoothed[i + 1]).map((p) => ({ x: p.x, y: p.y, r }));
  }
}
