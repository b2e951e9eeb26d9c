import { clampRect, isUsable, type Point, type Rect } from "./selectionRect";

function finite(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

/** A rectangle the native side answered, or null when it is none or smaller than 2 × 2. */
export function readRect(value: unknown): Rect | null {
  if (typeof value !== "object" || value === null) return null;
  const { x, y, width, height } = value as Record<string, unknown>;
  if (!finite(x) || !finite(y) || !finite(width) || !finite(height)) return null;
  const rect = { x, y, width, height };
  return isUsable(rect) ? rect : null;
}

/** The snapping targets the native side answered (topmost first), or null when it sent no list. */
export function readRectList(value: unknown): Rect[] | null {
  if (!Array.isArray(value)) return null;
  return value.map(readRect).filter((rect): rect is Rect => rect !== null);
}

/**
 * The topmost window under `p`, cut to the viewport W × H. Right and bottom edges belong to the
 * next window, so two windows side by side never both claim their shared edge.
 */
export function windowAt(rects: readonly Rect[], p: Point, W: number, H: number): Rect | null {
  const hit = rects.find((r) => r.x <= p.x && p.x < r.x + r.width && r.y <= p.y && p.y < r.y + r.height);
  return hit ? clampRect(hit, W, H) : null;
}
