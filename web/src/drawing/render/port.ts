// The render port: everything the engine needs from the browser to paint (off-screen surfaces,
// paths, frames, timers, the clock). The model, history and hit tests never touch it, and tests
// replace it with a recording fake.
import type { PathSink } from "../ink/outline";

export type Ctx2D = CanvasRenderingContext2D;

export interface Surface {
  readonly width: number;
  readonly height: number;
  /** What `drawImage` takes. */
  readonly image: CanvasImageSource;
  resize(width: number, height: number): void;
  getContext(): Ctx2D | null;
  toDataURL(): string;
}

export interface SurfaceOptions {
  /** Opened for frequent pixel reads (image export). */
  willReadFrequently?: boolean;
}

export interface RenderPort {
  createSurface(width: number, height: number, options?: SurfaceOptions): Surface | null;
  createPath(): PathSink;
  requestFrame(callback: () => void): number;
  cancelFrame(id: number): void;
  setTimer(callback: () => void, ms: number): number;
  clearTimer(id: number): void;
  now(): number;
}

/**
 * A surface of `width` × `height` in place of `surface`: the same one resized (its pixels cleared)
 * when there is one, else a new one. A new canvas instead would leave the old one's pixels alive
 * until the page's garbage collector runs, on a quiet page for good: a screen-sized layer each
 * time the window's size changes.
 */
export function surfaceAtSize(port: RenderPort, surface: Surface | null, width: number, height: number): Surface | null {
  if (!surface) return port.createSurface(width, height);
  surface.resize(width, height);
  return surface;
}

/** A canvas element as a surface; visible canvases get the low-latency hint. */
export function canvasSurface(canvas: HTMLCanvasElement, settings: CanvasRenderingContext2DSettings = {}): Surface {
  let ctx: Ctx2D | null | undefined;
  return {
    get width() {
      return canvas.width;
    },
    get height() {
      return canvas.height;
    },
    image: canvas,
    resize(width, height) {
      if (canvas.width !== width) canvas.width = width;
      if (canvas.height !== height) canvas.height = height;
    },
    getContext() {
      if (ctx === undefined) ctx = canvas.getContext("2d", settings) as Ctx2D | null;
      return ctx;
    },
    toDataURL: () => canvas.toDataURL("image/png"),
  };
}

/** The port of a real page: DOM canvases (both WebKitGTK and Chromium have them), Path2D, frames. */
export function browserRenderPort(): RenderPort {
  return {
    createSurface(width, height, options) {
      const canvas = document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      return canvasSurface(canvas, { alpha: true, willReadFrequently: options?.willReadFrequently === true });
    },
    createPath: () => new Path2D(),
    requestFrame: (callback) => requestAnimationFrame(() => callback()),
    cancelFrame: (id) => cancelAnimationFrame(id),
    setTimer: (callback, ms) => window.setTimeout(callback, ms),
    clearTimer: (id) => window.clearTimeout(id),
    now: () => performance.now(),
  };
}
