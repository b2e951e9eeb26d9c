// A render port for tests: surfaces whose contexts record what is painted, paths that record
// their segments, and frames, timers and a clock the test drives.
import type { PathSink } from "../ink/outline";
import type { Ctx2D, RenderPort, Surface, SurfaceOptions } from "../render/port";

export interface Call {
  name: string;
  args: unknown[];
}

export class FakeSurface implements Surface {
  readonly calls: Call[] = [];
  /** What getImageData returns; transparent when not set. */
  pixels: Uint8ClampedArray | null = null;
  /** The parts getImageData read: x, y, width, height. */
  readonly reads: number[][] = [];
  readonly image = {} as CanvasImageSource;
  private ctx: Ctx2D;

  constructor(
    public width: number,
    public height: number,
    readonly options?: SurfaceOptions,
  ) {
    const calls = this.calls;
    const surface = this;
    const state: Record<string, unknown> = {};
    this.ctx = new Proxy(state, {
      get(target, prop: string) {
        if (prop in target) return target[prop];
        if (prop === "getImageData") {
          return (x: number, y: number, w: number, h: number) => {
            surface.reads.push([x, y, w, h]);
            const data = new Uint8ClampedArray(w * h * 4);
            if (surface.pixels) {
              for (let row = 0; row < h; row++) {
                const from = ((y + row) * surface.width + x) * 4;
                data.set(surface.pixels.subarray(from, from + w * 4), row * w * 4);
              }
            }
            return { data, width: w, height: h };
          };
        }
        if (prop === "measureText") return () => ({ width: 10, fontBoundingBoxAscent: 18, fontBoundingBoxDescent: 6 });
        return (...args: unknown[]) => {
          calls.push({ name: prop, args });
        };
      },
      set(target, prop: string, value) {
        target[prop] = value;
        calls.push({ name: `set:${prop}`, args: [value] });
        return true;
      },
    }) as unknown as Ctx2D;
  }

  resize(width: number, height: number): void {
    this.width = width;
    this.height = height;
  }

  getContext(): Ctx2D {
    return this.ctx;
  }

  toDataURL(): string {
    return `data:image/png;base64,FAKE${this.width}x${this.height}`;
  }

  count(name: string): number {
    return this.calls.filter((c) => c.name === name).length;
  }
}

export class RecordedPath implements PathSink {
  readonly ops: Call[] = [];
  moveTo(...args: number[]) {
    this.ops.push({ name: "moveTo", args });
  }
  lineTo(...args: number[]) {
    this.ops.push({ name: "lineTo", args });
  }
  bezierCurveTo(...args: number[]) {
    this.ops.push({ name: "bezierCurveTo", args });
  }
  quadraticCurveTo(...args: number[]) {
    this.ops.push({ name: "quadraticCurveTo", args });
  }
  closePath() {
    this.ops.push({ name: "closePath", args: [] });
  }
}

/** Paths, frames, timers and the clock of the test ports; the clock moves only when told. */
export abstract class TestClockPort implements RenderPort {
  time = 0;
  private frames = new Map<number, () => void>();
  private timers = new Map<number, { at: number; callback: () => void }>();
  private nextId = 1;

  abstract createSurface(width: number, height: number, options?: SurfaceOptions): Surface;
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
  setTimer(callback: () => void, ms: number): number {
    const id = this.nextId++;
    this.timers.set(id, { at: this.time + ms, callback });
    return id;
  }
  clearTimer(id: number): void {
    this.timers.delete(id);
  }
  now(): number {
    return this.time;
  }

  /** Runs the pending animation frames. */
  flushFrames(): void {
    const pending = [...this.frames.values()];
    this.frames.clear();
    for (const f of pending) f();
  }

  /** Moves the clock on, firing the timers that fall due. */
  advance(ms: number): void {
    this.time += ms;
    for (const [id, t] of [...this.timers]) {
      if (t.at <= this.time) {
        this.timers.delete(id);
        t.callback();
      }
    }
  }
}

export class FakePort extends TestClockPort {
  readonly surfaces: FakeSurface[] = [];

  createSurface(width: number, height: number, options?: SurfaceOptions): FakeSurface {
    const s = new FakeSurface(width, height, options);
    this.surfaces.push(s);
    return s;
  }
}
