// The laser pointer: strokes that are never stored. Finished strokes wait in a trail list, are
// painted on the preview (and in exports) and go away by themselves: in "trail" mode each tail
// shrinks and vanishes 1.2 s after it was drawn; in "writing" mode the whole writing stays while
// the user keeps writing and fades out once they pause for a second.
import { LaserPointer } from "@excalidraw/laser-pointer";
import type { DrawingEngine, StrokeToolHandler, TrailLayer } from "../engine/engine";
import type { DrawingAction } from "../model/types";
import type { PaintTarget } from "../render/paintAction";
import { surfaceAtSize, type Surface } from "../render/port";

/** The finished strokes of a writing, painted once each at constant size. */
interface WritingCache {
  surface: Surface;
  key: string;
  painted: number;
  generation: number;
}

export const LASER_TIMINGS = {
  trailLifeMs: 1200,
  writingHoldMs: 1000,
  writingFadeMs: 400,
  tickMs: 16,
};

const INPUT_SMOOTHING = 0.4;
const THINNING_SAMPLES = 180;

const ease = (u: number) => 1 - (1 - u) ** 4;

/** The closed outline of one laser stroke at time `now`; empty when there is nothing to paint. */
export function laserOutline(action: DrawingAction, now: number, keepHead: boolean, constantSize: boolean): number[][] {
  const points = action.points;
  if (points.length === 0) return [];
  const size = Math.max(0.6, action.lineWidth / 2);
  const pointer = new LaserPointer({
    size,
    streamline: 0,
    simplify: 0,
    keepHead,
    sizeMapping: ({ pressure: t, currentIndex, totalLength }) => {
      if (constantSize) return 1;
      const age = now - t;
      const k = totalLength - currentIndex;
      return ease(Math.max(0, 1 - age / LASER_TIMINGS.trailLifeMs)) * (0.25 + 0.75 * ease((THINNING_SAMPLES - Math.min(THINNING_SAMPLES, k)) / THINNING_SAMPLES));
    },
  });
  let x = points[0].x;
  let y = points[0].y;
  points.forEach((p, i) => {
    if (i > 0) {
      x += (p.x - x) * (1 - INPUT_SMOOTHING);
      y += (p.y - y) * (1 - INPUT_SMOOTHING);
    }
    pointer.addPoint([x, y, p.t ?? 0]);
  });
  pointer.close();
  const outline = pointer.getStrokeOutline();
  return outline.length < 2 ? [] : outline;
}

function paintLaser(target: PaintTarget, action: DrawingAction, now: number, keepHead: boolean, constantSize: boolean): void {
  const outline = laserOutline(action, now, keepHead, constantSize);
  if (outline.length === 0) return;
  const { ctx, scale } = target;
  const size = Math.max(0.6, action.lineWidth / 2);
  ctx.save();
  ctx.setTransform(scale, 0, 0, scale, -target.originX * scale, -target.originY * scale);
  ctx.globalCompositeOperation = "source-over";
  ctx.fillStyle = ctx.strokeStyle = action.color;
  ctx.lineJoin = ctx.lineCap = "round";
  ctx.lineWidth = Math.min(0.85, Math.max(0.4, 0.3 * size));
  ctx.beginPath();
  ctx.moveTo(outline[0][0], outline[0][1]);
  for (let i = 1; i < outline.length - 1; i++) {
    const [px, py] = outline[i];
    const [nx, ny] = outline[i + 1];
    ctx.quadraticCurveTo(px, py, (px + nx) / 2, (py + ny) / 2);
  }
  const last = outline[outline.length - 1];
  ctx.lineTo(last[0], last[1]);
  ctx.closePath();
  ctx.fill();
  ctx.stroke();
  ctx.restore();
}

/** The laser plugged into an engine: its stroke handling, its trail layer and its tick. */
export class LaserPointerLayer implements TrailLayer, StrokeToolHandler {
  private trails: DrawingAction[] = [];
  private lastEnd: number | null = null;
  private tick: number | null = null;
  /** Counts removals, so the writing cache knows to start over. */
  private generation = 0;
  private cache: WritingCache | null = null;

  constructor(private readonly engine: DrawingEngine) {
    engine.setTrailLayer(this);
    engine.setStrokeHandler("laser", this);
    engine.renderer.strokePainters.set("laser", (target, action) =>
      paintLaser(target, action, this.now(), true, this.writing),
    );
  }

  private now(): number {
    return this.engine.port.now();
  }

  private get writing(): boolean {
    return this.engine.getState().laserMode === "writing";
  }

  private get drawing(): boolean {
    return this.engine.activeStroke?.tool === "laser";
  }

  get trailCount(): number {
    return this.trails.length;
  }

  get ticking(): boolean {
    return this.tick !== null;
  }

  /** The writing's opacity: 1 while held, then fading to 0. */
  fade(now = this.now()): number {
    if (this.lastEnd === null) return 1;
    const elapsed = now - this.lastEnd;
    if (elapsed <= LASER_TIMINGS.writingHoldMs) return 1;
    return Math.max(0, 1 - (elapsed - LASER_TIMINGS.writingHoldMs) / LASER_TIMINGS.writingFadeMs);
  }

  // ---- stroke life cycle ----

  samples(action: DrawingAction, from: number): void {
    if (from === 0 && this.writing && this.trails.length > 0 && this.lastEnd !== null) {
      // A pause of more than the hold starts a new writing.
      if (this.now() - this.lastEnd > LASER_TIMINGS.writingHoldMs) this.removeAll();
    }
    void action;
    this.ensureTick();
  }

  end(action: DrawingAction): void {
    this.trails.push(action);
    this.lastEnd = this.now();
    this.ensureTick();
  }

  // ---- trail layer ----

  hasTrails(): boolean {
    return this.trails.length > 0;
  }

  clear(): boolean {
    const had = this.trails.length > 0;
    this.trails = [];
    this.generation++;
    if (!this.drawing) this.stopTick();
    return had;
  }

  paint(target: PaintTarget): void {
    if (this.trails.length === 0) return;
    const now = this.now();
    if (!this.writing) {
      for (const trail of this.trails) paintLaser(target, trail, now, false, false);
      return;
    }
    const alpha = this.drawing ? 1 : this.fade(now);
    if (alpha <= 0) return;
    const cache = this.writingCache(target, now);
    target.ctx.save();
    target.ctx.globalAlpha = alpha;
    if (cache) {
      target.ctx.setTransform(1, 0, 0, 1, 0, 0);
      target.ctx.drawImage(cache.image, 0, 0);
    } else {
      for (const trail of this.trails) paintLaser(target, trail, now, false, true);
    }
    target.ctx.restore();
  }

  /** The writing cache for `target`, brought up to date with strokes added since last time. */
  private writingCache(target: PaintTarget, now: number): Surface | null {
    const key = `${target.width}x${target.height}@${target.scale}:${target.originX},${target.originY}`;
    let cache = this.cache;
    if (!cache || cache.key !== key || cache.generation !== this.generation || cache.painted > this.trails.length) {
      const surface = surfaceAtSize(this.engine.port, cache?.surface ?? null, target.width, target.height);
      if (!surface) return null;
      const ctx = surface.getContext();
      if (!ctx) return null;
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.clearRect(0, 0, surface.width, surface.height);
      cache = this.cache = { surface, key, painted: 0, generation: this.generation };
    }
    const ctx = cache.surface.getContext();
    if (!ctx) return null;
    const cacheTarget: PaintTarget = { ...target, ctx };
    for (; cache.painted < this.trails.length; cache.painted++) {
      paintLaser(cacheTarget, this.trails[cache.painted], now, false, true);
    }
    return cache.surface;
  }

  // ---- the tick ----

  private removeAll(): void {
    if (this.trails.length === 0) return;
    this.trails = [];
    this.generation++;
    this.engine.notify();
  }

  private ensureTick(): void {
    if (this.tick !== null) return;
    this.tick = this.engine.port.setTimer(() => this.onTick(), LASER_TIMINGS.tickMs);
  }

  private stopTick(): void {
    if (this.tick === null) return;
    this.engine.port.clearTimer(this.tick);
    this.tick = null;
  }

  private onTick(): void {
    this.tick = null;
    const now = this.now();
    const drawing = this.drawing;
    let repaint = true;
    if (this.writing) {
      const f = this.fade(now);
      if (!drawing && f <= 0) this.removeAll();
      else if (!drawing && f >= 1) repaint = false;
    } else {
      const before = this.trails.length;
      const oldest = now - LASER_TIMINGS.trailLifeMs;
      this.trails = this.trails.filter((trail) => {
        const keepFrom = trail.points.findIndex((p) => (p.t ?? 0) >= oldest);
        if (keepFrom < 0) return false;
        if (keepFrom > 0) trail.points = trail.points.slice(keepFrom);
        return true;
      });
      const active = this.engine.activeStroke;
      if (drawing && active) {
        const keepFrom = active.points.findIndex((p) => (p.t ?? 0) >= oldest);
        const from = keepFrom < 0 ? active.points.length - 1 : keepFrom;
        if (from > 0) active.points.splice(0, from);
      }
      if (this.trails.length === 0 && before > 0) this.engine.notify();
    }
    if (repaint) {
      this.engine.renderer.markPreviewDirty();
      this.engine.repaintNow();
    }
    if (this.trails.length > 0 || drawing) this.ensureTick();
  }
}
