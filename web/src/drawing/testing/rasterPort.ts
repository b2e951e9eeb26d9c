// A render port whose surfaces keep pixels, coarsely: each fill or stroke sets every pixel of its
// path's device box (within the clip) to a value made from its style, clears set 0, images copy
// their non-zero pixels. Coarse boxes cover at least what a real canvas paints, so two ways of
// painting that leave equal rasters leave equal canvases; calls it does not know fail loudly.
import type { Ctx2D, RenderPort, Surface, SurfaceOptions } from "../render/port";
import { RecordedPath } from "./fakePort";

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

/** A path's device box, built from the points it passes through and the circles it sweeps. */
class BoxPath {
  box: Box | null = null;
  constructor(private readonly m: () => Matrix) {}
  point(x: number, y: number, r = 0): void {
    const m = this.m();
    const px = m[0] * x + m[2] * y + m[4];
    const py = m[1] * x + m[3] * y + m[5];
    const s = r * Math.max(Math.hypot(m[0], m[1]), Math.hypot(m[2], m[3]));
    const b = { x1: px - s, y1: py - s, x2: px + s, y2: py + s };
    this.box = this.box ? { x1: Math.min(this.box.x1, b.x1), y1: Math.min(this.box.y1, b.y1), x2: Math.max(this.box.x2, b.x2), y2: Math.max(this.box.y2, b.y2) } : b;
  }
}

export class RasterSurface implements Surface {
  pixels: Uint32Array;
  readonly image: CanvasImageSource;
  private ctx: Ctx2D | null = null;

  constructor(
    public width: number,
    public height: number,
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
      for (const op of recorded.ops) for (let i = 0; i + 1 < op.args.length; i += 2) p.point(op.args[i] as number, op.args[i + 1] as number);
      return p;
    };
    const set = (box: Box | null, value: (at: number) => number) => {
      if (!box) return;
      let b = box;
      if (state.clip) b = { x1: Math.max(b.x1, state.clip.x1), y1: Math.max(b.y1, state.clip.y1), x2: Math.min(b.x2, state.clip.x2), y2: Math.min(b.y2, state.clip.y2) };
      const x1 = Math.max(0, Math.floor(b.x1));
      const y1 = Math.max(0, Math.floor(b.y1));
      const x2 = Math.min(this.width, Math.ceil(b.x2));
      const y2 = Math.min(this.height, Math.ceil(b.y2));
      for (let y = y1; y < y2; y++) for (let x = x1; x < x2; x++) this.pixels[y * this.width + x] = value(y * this.width + x);
    };
    const paint = (box: Box | null, style: unknown, grow = 0) => {
      const erase = state.globalCompositeOperation === "destination-out";
      const v = hash(`${String(style)}|${state.globalAlpha}|${state.globalCompositeOperation}`);
      const b = box && { x1: box.x1 - grow, y1: box.y1 - grow, x2: box.x2 + grow, y2: box.y2 + grow };
      set(b, (at) => (erase ? 0 : this.pixels[at] === 0 ? v : hash(`${this.pixels[at]}|${v}`)));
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
      moveTo: (x: number, y: number) => path.point(x, y),
      lineTo: (x: number, y: number) => path.point(x, y),
      quadraticCurveTo: (cx: number, cy: number, x: number, y: number) => (path.point(cx, cy), path.point(x, y)),
      bezierCurveTo: (a: number, b: number, c: number, d: number, x: number, y: number) => (path.point(a, b), path.point(c, d), path.point(x, y)),
      arc: (x: number, y: number, r: number) => path.point(x, y, r),
      ellipse: (x: number, y: number, rx: number, ry: number) => path.point(x, y, Math.max(rx, ry)),
      rect: (x: number, y: number, w: number, h: number) => (path.point(x, y), path.point(x + w, y + h)),
      closePath: () => undefined,
      setLineDash: () => undefined,
      clip: () => {
        const b = path.box;
        const c = state.clip;
        state.clip = !b ? { x1: 0, y1: 0, x2: 0, y2: 0 } : c ? { x1: Math.max(b.x1, c.x1), y1: Math.max(b.y1, c.y1), x2: Math.min(b.x2, c.x2), y2: Math.min(b.y2, c.y2) } : b;
      },
      clearRect: (x: number, y: number, w: number, h: number) => set(rectBox(x, y, w, h), () => 0),
      fillRect: (x: number, y: number, w: number, h: number) => paint(rectBox(x, y, w, h), state.fillStyle),
      fill: (p?: unknown) => paint(p instanceof RecordedPath ? fromRecorded(p).box : path.box, state.fillStyle),
      stroke: (p?: unknown) => paint(p instanceof RecordedPath ? fromRecorded(p).box : path.box, state.strokeStyle, (state.lineWidth * scaleOf()) / 2 + 1),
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

/** Surfaces that keep coarse pixels; paths, frames and the clock as in the recording fake. */
export class RasterPort implements RenderPort {
  private frames = new Map<number, () => void>();
  private nextId = 1;
  createSurface(width: number, height: number, _options?: SurfaceOptions): RasterSurface {
    return new RasterSurface(width, height);
  }
  createPath(): RecordedPath {
    return new RecordedPath();
  }
  requestFrame(callback: () => void): number {
    const id = this.nextId++;
    this.frames.set(id, callback);
    return id;
  }
  cancelFrame(id: number): void {
    this.frames.delete(id);
  }
  setTimer(): number {
    return this.nextId++;
  }
  clearTimer(): void {}
  now(): number {
    return 0;
  }
}
