// A render port whose surfaces keep pixels, coarsely: each fill or stroke sets every pixel of its
// path's device box (within the clip) to a value made from its style, clears set 0, images copy
// their non-zero pixels. Coarse boxes cover at least what a real canvas paints, so two ways of
// painting that leave equal rasters leave equal canvases; calls it does not know fail loudly.
// An exact port fills the pixels whose centres the path covers instead (non-zero rule, strokes
// with round joins, no anti-aliasing): there a shape's form shows, not only its box.
import type { Ctx2D, Surface, SurfaceOptions } from "../render/port";
import { RecordedPath, TestClockPort } from "./fakePort";

type Matrix = [number, number, number, number, number, number];
interface Box {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}
interface State {
  m: Matrix;
  clip: Box | null;
  fillStyle: unknown;
  strokeStyle: unknown;
  lineWidth: number;
  globalAlpha: number;
  globalCompositeOperation: string;
}

const IDENTITY: Matrix = [1, 0, 0, 1, 0, 0];

function hash(text: string): number {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 16777619);
  return (h >>> 0) | 1;
}

function multiply(m: Matrix, [a, b, c, d, e, f]: Matrix): Matrix {
  return [m[0] * a + m[2] * b, m[1] * a + m[3] * b, m[0] * c + m[2] * d, m[1] * c + m[3] * d, m[0] * e + m[2] * f + m[4], m[1] * e + m[3] * f + m[5]];
}

type Pt = [number, number];

/**
 * A path's device box, built from the points it passes through and the circles it sweeps, and its
 * subpaths flattened to device-pixel polylines.
 */
class BoxPath {
  box: Box | null = null;
  readonly subpaths: Pt[][] = [];
  private last: Pt = [0, 0];
  constructor(private readonly m: () => Matrix) {}
  point(x: number, y: number, r = 0): void {
    const m = this.m();
    const px = m[0] * x + m[2] * y + m[4];
    const py = m[1] * x + m[3] * y + m[5];
    const s = r * Math.max(Math.hypot(m[0], m[1]), Math.hypot(m[2], m[3]));
    const b = { x1: px - s, y1: py - s, x2: px + s, y2: py + s };
    this.box = this.box ? { x1: Math.min(this.box.x1, b.x1), y1: Math.min(this.box.y1, b.y1), x2: Math.max(this.box.x2, b.x2), y2: Math.max(this.box.y2, b.y2) } : b;
  }
  private device(x: number, y: number): Pt {
    const m = this.m();
    return [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];
  }
  moveTo(x: number, y: number): void {
    this.point(x, y);
    this.subpaths.push([this.device(x, y)]);
    this.last = [x, y];
  }
  lineTo(x: number, y: number): void {
    this.point(x, y);
    if (this.subpaths.length === 0) this.subpaths.push([]);
    this.subpaths[this.subpaths.length - 1].push(this.device(x, y));
    this.last = [x, y];
  }
  curveTo(controls: number[]): void {
    const [x0, y0] = this.last;
    const pts = [x0, y0, ...controls];
    const n = pts.length / 2 - 1;
    for (let i = 0; i + 1 < controls.length; i += 2) this.point(controls[i], controls[i + 1]);
    for (let k = 1; k <= 12; k++) {
      const t = k / 12;
      // De Casteljau over the control points.
      const xs = [...pts];
      for (let level = n; level > 0; level--) for (let j = 0; j < level; j++) {
        xs[2 * j] = xs[2 * j] + (xs[2 * j + 2] - xs[2 * j]) * t;
        xs[2 * j + 1] = xs[2 * j + 1] + (xs[2 * j + 3] - xs[2 * j + 1]) * t;
      }
      this.subpaths[this.subpaths.length - 1]?.push(this.device(xs[0], xs[1]));
    }
    this.last = [controls[controls.length - 2], controls[controls.length - 1]];
  }
  arc(x: number, y: number, r: number, a0 = 0, a1 = Math.PI * 2): void {
    this.point(x, y, r);
    const steps = 48;
    const start = [x + r * Math.cos(a0), y + r * Math.sin(a0)] as const;
    if (this.subpaths.length === 0) this.moveTo(start[0], start[1]);
    else this.lineTo(start[0], start[1]);
    const sub = this.subpaths[this.subpaths.length - 1];
    for (let k = 1; k <= steps; k++) {
      const a = a0 + ((a1 - a0) * k) / steps;
      sub.push(this.device(x + r * Math.cos(a), y + r * Math.sin(a)));
    }
    this.last = [x + r * Math.cos(a1), y + r * Math.sin(a1)];
  }
  rect(x: number, y: number, w: number, h: number): void {
    this.moveTo(x, y);
    this.lineTo(x + w, y);
    this.lineTo(x + w, y + h);
    this.lineTo(x, y + h);
    this.lineTo(x, y);
  }
  /** The row at height `y`: which x the non-zero rule puts inside. */
  insideRow(y: number): (x: number) => boolean {
    const crossings: [number, number][] = [];
    for (const sub of this.subpaths) {
      for (let i = 0; i < sub.length; i++) {
        const [ax, ay] = sub[i];
        const [bx, by] = sub[(i + 1) % sub.length];
        if (ay <= y && by > y) crossings.push([ax + ((y - ay) * (bx - ax)) / (by - ay), 1]);
        else if (by <= y && ay > y) crossings.push([ax + ((y - ay) * (bx - ax)) / (by - ay), -1]);
      }
    }
    crossings.sort((a, b) => a[0] - b[0]);
    const spans: [number, number][] = [];
    let winding = 0;
    for (let i = 0; i < crossings.length; i++) {
      const before = winding;
      winding += crossings[i][1];
      if (before === 0 && winding !== 0) spans.push([crossings[i][0], Infinity]);
      else if (before !== 0 && winding === 0) spans[spans.length - 1][1] = crossings[i][0];
    }
    return (x) => spans.some(([a, b]) => x >= a && x < b);
  }
  /** Whether (x, y) lies within `half` of the open polylines. */
  near(x: number, y: number, half: number): boolean {
    for (const sub of this.subpaths) {
      for (let i = 0; i < sub.length; i++) {
        const [ax, ay] = sub[i];
        const [bx, by] = sub[Math.min(i + 1, sub.length - 1)];
        const dx = bx - ax;
        const dy = by - ay;
        const len = dx * dx + dy * dy;
        const t = len > 0 ? Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / len)) : 0;
        if (Math.hypot(x - ax - t * dx, y - ay - t * dy) <= half) return true;
      }
    }
    return false;
  }
}

export class RasterSurface implements Surface {
  pixels: Uint32Array;
  /** The device pixels any call touched since the screen last took them. */
  damage: Box | null = null;
  readonly image: CanvasImageSource;
  private ctx: Ctx2D | null = null;

  constructor(
    public width: number,
    public height: number,
    private readonly exact = false,
  ) {
    this.pixels = new Uint32Array(width * height);
    this.image = { raster: this } as unknown as CanvasImageSource;
  }

  resize(width: number, height: number): void {
    if (width === this.width && height === this.height) return;
    this.width = width;
    this.height = height;
    this.pixels = new Uint32Array(width * height);
  }

  toDataURL(): string {
    return "data:,";
  }

  getContext(): Ctx2D {
    if (!this.ctx) this.ctx = this.makeContext();
    return this.ctx;
  }

  private makeContext(): Ctx2D {
    let state: State = { m: [...IDENTITY], clip: null, fillStyle: "#000", strokeStyle: "#000", lineWidth: 1, globalAlpha: 1, globalCompositeOperation: "source-over" };
    const stack: State[] = [];
    let path = new BoxPath(() => state.m);
    const fromRecorded = (recorded: RecordedPath) => {
      const p = new BoxPath(() => state.m);
      for (const op of recorded.ops) {
        const a = op.args as number[];
        if (op.name === "moveTo") p.moveTo(a[0], a[1]);
        else if (op.name === "lineTo") p.lineTo(a[0], a[1]);
        else if (op.name === "bezierCurveTo" || op.name === "quadraticCurveTo") p.curveTo(a);
        else for (let i = 0; i + 1 < a.length; i += 2) p.point(a[i], a[i + 1]);
      }
      return p;
    };
    const set = (box: Box | null, value: (at: number) => number, covers?: (y: number) => (x: number) => boolean) => {
      if (!box) return;
      let b = box;
      if (state.clip) b = { x1: Math.max(b.x1, state.clip.x1), y1: Math.max(b.y1, state.clip.y1), x2: Math.min(b.x2, state.clip.x2), y2: Math.min(b.y2, state.clip.y2) };
      const x1 = Math.max(0, Math.floor(b.x1));
      const y1 = Math.max(0, Math.floor(b.y1));
      const x2 = Math.min(this.width, Math.ceil(b.x2));
      const y2 = Math.min(this.height, Math.ceil(b.y2));
      if (x2 > x1 && y2 > y1) {
        const d = this.damage;
        this.damage = d ? { x1: Math.min(d.x1, x1), y1: Math.min(d.y1, y1), x2: Math.max(d.x2, x2), y2: Math.max(d.y2, y2) } : { x1, y1, x2, y2 };
      }
      for (let y = y1; y < y2; y++) {
        const row = covers?.(y + 0.5);
        for (let x = x1; x < x2; x++) if (!row || row(x + 0.5)) this.pixels[y * this.width + x] = value(y * this.width + x);
      }
    };
    const paint = (box: Box | null, style: unknown, grow = 0, covers?: (y: number) => (x: number) => boolean) => {
      const erase = state.globalCompositeOperation === "destination-out";
      const v = hash(`${String(style)}|${state.globalAlpha}|${state.globalCompositeOperation}`);
      const b = box && { x1: box.x1 - grow, y1: box.y1 - grow, x2: box.x2 + grow, y2: box.y2 + grow };
      set(b, (at) => (erase ? 0 : this.pixels[at] === 0 ? v : hash(`${this.pixels[at]}|${v}`)), this.exact ? covers : undefined);
    };
    const rectBox = (x: number, y: number, w: number, h: number) => {
      const p = new BoxPath(() => state.m);
      p.point(x, y);
      p.point(x + w, y + h);
      p.point(x + w, y);
      p.point(x, y + h);
      return p.box;
    };
    const scaleOf = () => Math.max(Math.hypot(state.m[0], state.m[1]), Math.hypot(state.m[2], state.m[3]));
    const ctx = {
      save: () => stack.push({ ...state, m: [...state.m] as Matrix }),
      restore: () => {
        state = stack.pop() ?? state;
      },
      setTransform: (a: number, b: number, c: number, d: number, e: number, f: number) => {
        state.m = [a, b, c, d, e, f];
      },
      resetTransform: () => {
        state.m = [...IDENTITY];
      },
      translate: (x: number, y: number) => {
        state.m = multiply(state.m, [1, 0, 0, 1, x, y]);
      },
      scale: (x: number, y: number) => {
        state.m = multiply(state.m, [x, 0, 0, y, 0, 0]);
      },
      rotate: (a: number) => {
        state.m = multiply(state.m, [Math.cos(a), Math.sin(a), -Math.sin(a), Math.cos(a), 0, 0]);
      },
      beginPath: () => {
        path = new BoxPath(() => state.m);
      },
      moveTo: (x: number, y: number) => path.moveTo(x, y),
      lineTo: (x: number, y: number) => path.lineTo(x, y),
      quadraticCurveTo: (cx: number, cy: number, x: number, y: number) => path.curveTo([cx, cy, x, y]),
      bezierCurveTo: (a: number, b: number, c: number, d: number, x: number, y: number) => path.curveTo([a, b, c, d, x, y]),
      arc: (x: number, y: number, r: number, a0?: number, a1?: number) => path.arc(x, y, r, a0, a1),
      ellipse: (x: number, y: number, rx: number, ry: number) => path.arc(x, y, Math.max(rx, ry)),
      rect: (x: number, y: number, w: number, h: number) => path.rect(x, y, w, h),
      closePath: () => undefined,
      setLineDash: () => undefined,
      clip: () => {
        const b = path.box;
        const c = state.clip;
        state.clip = !b ? { x1: 0, y1: 0, x2: 0, y2: 0 } : c ? { x1: Math.max(b.x1, c.x1), y1: Math.max(b.y1, c.y1), x2: Math.min(b.x2, c.x2), y2: Math.min(b.y2, c.y2) } : b;
      },
      clearRect: (x: number, y: number, w: number, h: number) => set(rectBox(x, y, w, h), () => 0),
      fillRect: (x: number, y: number, w: number, h: number) => paint(rectBox(x, y, w, h), state.fillStyle),
      fill: (p?: unknown) => {
        const shape = p instanceof RecordedPath ? fromRecorded(p) : path;
        paint(shape.box, state.fillStyle, 0, (y) => shape.insideRow(y));
      },
      stroke: (p?: unknown) => {
        const shape = p instanceof RecordedPath ? fromRecorded(p) : path;
        const half = (state.lineWidth * scaleOf()) / 2;
        paint(shape.box, state.strokeStyle, half + 1, (y) => (x) => shape.near(x, y, half));
      },
      drawImage: (image: { raster?: RasterSurface }, ...args: number[]) => {
        const src = image.raster;
        if (!src) throw new Error("drawImage of an image the raster port did not make");
        const [sx, sy, sw, sh, dx, dy] = args.length === 8 ? args : [0, 0, src.width, src.height, args[0], args[1]];
        if (state.m[1] !== 0 || state.m[2] !== 0 || state.m[0] !== 1 || state.m[3] !== 1) throw new Error("drawImage under a transform");
        const ox = dx + state.m[4] - sx;
        const oy = dy + state.m[5] - sy;
        const alpha = state.globalAlpha;
        set({ x1: dx + state.m[4], y1: dy + state.m[5], x2: dx + state.m[4] + sw, y2: dy + state.m[5] + sh }, (at) => {
          const x = (at % this.width) - ox;
          const y = Math.floor(at / this.width) - oy;
          const v = x >= 0 && y >= 0 && x < src.width && y < src.height ? src.pixels[y * src.width + x] : 0;
          if (v === 0) return this.pixels[at];
          const shown = alpha === 1 ? v : hash(`${v}|${alpha}`);
          return this.pixels[at] === 0 ? shown : hash(`${this.pixels[at]}|${shown}`);
        });
      },
    };
    const known = new Set(["fillStyle", "strokeStyle", "lineWidth", "globalAlpha", "globalCompositeOperation", "lineCap", "lineJoin", "miterLimit", "lineDashOffset", "imageSmoothingEnabled"]);
    return new Proxy(ctx, {
      get(target, prop: string) {
        if (prop in target) return target[prop as keyof typeof target];
        if (known.has(prop)) return state[prop as keyof State];
        throw new Error(`the raster port cannot ${prop}`);
      },
      set(_target, prop: string, value) {
        if (!known.has(prop)) throw new Error(`the raster port cannot set ${prop}`);
        (state as unknown as Record<string, unknown>)[prop] = value;
        return true;
      },
    }) as unknown as Ctx2D;
  }
}

/** Surfaces that keep pixels (coarse or exact); paths, frames and the clock as in the recording fake. */
export class RasterPort extends TestClockPort {
  /** `exact`: fills cover the pixels inside their paths, not their boxes. */
  constructor(private readonly exact = false) {
    super();
  }
  createSurface(width: number, height: number, _options?: SurfaceOptions): RasterSurface {
    return new RasterSurface(width, height, this.exact);
  }
}

/**
 * The screen of a transparent view without compositing: each update lays the pixels the canvases
 * touched over what it showed (pixels made transparent keep their old colour); a reset (a fresh
 * backing store) shows the canvases as they are.
 */
export class ViewScreen {
  pixels: Uint32Array;
  constructor(
    private readonly history: RasterSurface,
    private readonly preview: RasterSurface,
  ) {
    this.pixels = new Uint32Array(history.width * history.height);
  }

  /** What the canvases show together now. */
  composed(): Uint32Array {
    const out = new RasterSurface(this.history.width, this.history.height);
    const ctx = out.getContext();
    ctx.drawImage(this.history.image, 0, 0);
    ctx.drawImage(this.preview.image, 0, 0);
    return out.pixels;
  }

  /** The view updates the screen from the canvases, afresh when `reset`. */
  update(reset: boolean): void {
    const now = this.composed();
    const width = this.history.width;
    if (reset || this.pixels.length !== now.length) this.pixels = now.slice();
    else {
      for (const d of [this.history.damage, this.preview.damage]) {
        if (!d) continue;
        for (let y = d.y1; y < d.y2; y++)
          for (let x = d.x1; x < d.x2; x++) {
            const v = now[y * width + x];
            if (v !== 0) this.pixels[y * width + x] = v;
          }
      }
    }
    this.history.damage = this.preview.damage = null;
  }
}
