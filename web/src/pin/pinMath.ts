/** The pin page's numbers: wheel steps, zoom and opacity limits, window sizes and positions. */

export const MIN_ZOOM_FLOOR = 0.1;
export const MIN_OPACITY = 0.1;
export const WHEEL_UNIT = 100;
export const ZOOM_BASE = 1.12;
export const OPACITY_STEP = 0.05;
export const MAX_ZOOM = 4;
export const WHEEL_DELTA_LIMIT = 240;
export const DEFAULT_PAD = 12;
export const DEFAULT_BACKGROUND = "#111111";
export const DRAG_THRESHOLD_SQUARED = 16;
export const LOAD_WATCHDOG_MS = 4000;
export const TOAST_MS = 1200;
/** After a zoom the figure is read once the window has painted its new size, or after this. */
export const ZOOM_PAINT_WAIT_MS = 120;
export const MIN_RESIZED_WIDTH = 40;
export const MIN_RESIZED_HEIGHT = 20;

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** A device pixel ratio or scale factor that is not a positive number counts as 1. */
export function positiveScale(scale: unknown): number {
  return typeof scale === "number" && Number.isFinite(scale) && scale > 0 ? scale : 1;
}

/**
 * What one wheel notch brings differs by engine: WebKitGTK sends about 40-50 pixels, Chromium 100
 * or 120, Firefox 3 lines. The legacy `wheelDelta` is 120 a notch everywhere (a fraction of it for
 * a touchpad's smooth scroll), so it counts notches when the event has it; otherwise the delta is
 * read by its mode with one notch's worth per mode.
 */
export const LEGACY_NOTCH = 120;
const NOTCH_BY_MODE = [100, 3, 1]; // pixels, lines, pages
/** A burst (a touchpad fling) moves at most this many notches at once. */
export const WHEEL_STEP_LIMIT = WHEEL_DELTA_LIMIT / WHEEL_UNIT;

const finite = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

/** A wheel event in notches, positive downwards (away from the user), at most ±2.4. */
export function wheelSteps(deltaY: unknown, deltaMode: number, wheelDeltaY?: unknown): number {
  const legacy = finite(wheelDeltaY);
  const delta = finite(deltaY);
  const steps = legacy !== 0 ? -legacy / LEGACY_NOTCH : delta / (NOTCH_BY_MODE[deltaMode] ?? NOTCH_BY_MODE[0]);
  return clamp(steps, -WHEEL_STEP_LIMIT, WHEEL_STEP_LIMIT);
}

/** One notch down zooms out by 1.12; one notch up zooms in. */
export function wheelZoomFactor(steps: number): number {
  return ZOOM_BASE ** -steps;
}

/** One notch down fades by 5 %, one up brings 5 % back. */
export function nextOpacity(opacity: number, steps: number): number {
  const next = clamp(opacity - steps * OPACITY_STEP, MIN_OPACITY, 1);
  return Math.round(next * 100) / 100;
}

/** The image never becomes narrower than 40 CSS pixels. */
export function minZoom(dpr: number, imageWidth: number): number {
  return Math.max(MIN_ZOOM_FLOOR, (40 * dpr) / imageWidth);
}

/** The zoom the window shows now: its image area against the image's CSS width. */
export function currentZoom(innerWidth: number, pad: number, imageWidth: number, dpr: number): number {
  return Math.max(innerWidth - 2 * pad, 1) / (imageWidth / dpr);
}

export function zoomPercent(zoom: number): number {
  return Math.max(1, Math.round(zoom * 100));
}

export interface Size {
  width: number;
  height: number;
}

/** The window's CSS size that shows the image at `zoom` inside its margin. */
export function windowSizeForZoom(image: Size, zoom: number, dpr: number, pad: number): Size {
  return {
    width: Math.max(1, Math.round((image.width * zoom) / dpr + 2 * pad)),
    height: Math.max(1, Math.round((image.height * zoom) / dpr + 2 * pad)),
  };
}

/** The largest zoom at which the window, image and margin, fits the available screen area. */
export function screenZoom(available: Size, pad: number, dpr: number, image: Size): number {
  return Math.min(((available.width - 2 * pad) * dpr) / image.width, ((available.height - 2 * pad) * dpr) / image.height);
}

/** The largest zoom up to 1 at which the image fits the available screen area. */
export function fitZoom(available: Size, pad: number, dpr: number, image: Size): number {
  return Math.max(0, Math.min(1, screenZoom(available, pad, dpr, image)));
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** How far the window reaches past each edge of the screen's area (CSS pixels, 0 when inside). */
export interface Edges {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

export const NO_EDGES: Edges = { top: 0, right: 0, bottom: 0, left: 0 };

/**
 * The part of `win` beyond each edge of `screen`, so that the bar, the badge and the toast can keep
 * to the part of the pin on the screen (a pin of the whole screen reaches past it by its margin,
 * a zoomed one by more). A window wholly off an axis keeps that axis's chrome where it is.
 */
export function offScreenEdges(win: Rect, screen: Rect): Edges {
  const cut = (before: number, after: number, size: number) => {
    const a = Math.max(0, before);
    const b = Math.max(0, after);
    return a + b < size ? [Math.round(a), Math.round(b)] : [0, 0];
  };
  const [left, right] = cut(screen.x - win.x, win.x + win.width - (screen.x + screen.width), win.width);
  const [top, bottom] = cut(screen.y - win.y, win.y + win.height - (screen.y + screen.height), win.height);
  return { top, right, bottom, left };
}

export interface Point {
  x: number;
  y: number;
}

/** Where the window goes after a resize so that the image point under the pointer stays there. */
export function anchoredPosition(pointer: Point, windowAt: Point, oldSize: Size, newSize: Size, pad: number): Point {
  const inner = (extent: number) => Math.max(extent - 2 * pad, 1);
  const fx = clamp((pointer.x - pad) / inner(oldSize.width), 0, 1);
  const fy = clamp((pointer.y - pad) / inner(oldSize.height), 0, 1);
  return {
    x: Math.round(windowAt.x + pointer.x - pad - fx * inner(newSize.width)),
    y: Math.round(windowAt.y + pointer.y - pad - fy * inner(newSize.height)),
  };
}

/** "Scorvel-pin-20240102-030405.png" in local time. */
export function pinSaveName(now: Date): string {
  const two = (n: number) => String(n).padStart(2, "0");
  const date = `${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}`;
  const time = `${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}`;
  return `Scorvel-pin-${date}-${time}.png`;
}

export function glowStorageKey(label: string): string {
  return `tindrelo-pin-glow:${label}`;
}

/** The glow around the surface: stronger when hovered, stronger still when focused. */
export function glowShadow(shown: boolean, hovered: boolean, focused: boolean): string {
  if (!shown) return "none";
  const [blur, spread, alpha] = focused
    ? hovered
      ? [8, 2, "b3"]
      : [7, 1, "99"]
    : hovered
      ? [6, 1, "8c"]
      : [5, 1, "73"];
  return `0 0 ${blur}px ${spread}px #0a84ff${alpha}`;
}
