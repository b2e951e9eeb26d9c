/** A rectangle in CSS pixels of the overlay viewport, origin at its top-left corner. */
export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

/** The eight handles of a selection, by the edges they move. */
export type Handle = "nw" | "ne" | "sw" | "se" | "n" | "s" | "w" | "e";

/** Below this width or height a selection is no selection (nothing to copy). */
const MIN_SELECTION = 2;

export function isUsable(r: Rect | null | undefined): r is Rect {
  return !!r && r.width >= MIN_SELECTION && r.height >= MIN_SELECTION;
}

/** The rectangle spanned by two corner points. */
export function normalise(a: Point, b: Point): Rect {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(b.x - a.x), height: Math.abs(b.y - a.y) };
}

/** `r` cut to the viewport W × H; a rectangle wholly outside becomes empty at the nearest edge. */
export function clampRect(r: Rect, W: number, H: number): Rect {
  const x0 = Math.min(Math.max(r.x, 0), W);
  const y0 = Math.min(Math.max(r.y, 0), H);
  const x1 = Math.max(x0, Math.min(r.x + r.width, W));
  const y1 = Math.max(y0, Math.min(r.y + r.height, H));
  return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
}

/** `r` moved by (dx, dy), kept inside the viewport; its size never changes. */
export function moveRect(r: Rect, dx: number, dy: number, W: number, H: number): Rect {
  return {
    x: Math.max(0, Math.min(r.x + dx, W - r.width)),
    y: Math.max(0, Math.min(r.y + dy, H - r.height)),
    width: r.width,
    height: r.height,
  };
}

const clamp = (v: number, max: number) => Math.min(Math.max(v, 0), max);

/**
 * `r` with the edges of `handle` moved by (dx, dy), each edge kept inside the viewport. An edge
 * dragged past the opposite one flips the rectangle instead of giving it a negative size.
 */
export function resizeRect(r: Rect, handle: Handle, dx: number, dy: number, W: number, H: number): Rect {
  let left = r.x;
  let right = r.x + r.width;
  let top = r.y;
  let bottom = r.y + r.height;
  if (handle.includes("w")) left += dx;
  if (handle.includes("e")) right += dx;
  if (handle.includes("n")) top += dy;
  if (handle.includes("s")) bottom += dy;
  return normalise({ x: clamp(left, W), y: clamp(top, H) }, { x: clamp(right, W), y: clamp(bottom, H) });
}

/** Whether (x, y) lies in `r`, edges included. */
export function contains(r: Rect, x: number, y: number): boolean {
  return x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;
}

/** Whether two rectangles differ by more than half a pixel anywhere. */
export function differs(a: Rect, b: Rect): boolean {
  return (
    Math.abs(a.x - b.x) > 0.5 ||
    Math.abs(a.y - b.y) > 0.5 ||
    Math.abs(a.width - b.width) > 0.5 ||
    Math.abs(a.height - b.height) > 0.5
  );
}
