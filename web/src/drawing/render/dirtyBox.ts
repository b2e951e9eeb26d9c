// The device-pixel boxes a frame changes. A canvas that clears and paints only its box lets a
// non-composited view repaint only that part of the screen; "whole" stands for a change whose
// extent is unknown, which repaints the whole canvas.
import { computeBounds } from "../model/bounds";
import type { Bounds, DrawingAction } from "../model/types";
import type { PixelBox } from "./alphaBounds";

/** What a canvas shows or a frame changes: nothing, a box, or an unknown part (the whole canvas). */
export type Dirty = PixelBox | null | "whole";

/** Anti-aliasing reaches about a pixel past a shape's geometry. */
const EDGE = 2;

/** Bounds in CSS pixels as the device pixels they touch, grown for anti-aliasing. */
export function deviceBox(b: Bounds, scale: number): PixelBox | null {
  if (![b.x1, b.y1, b.x2, b.y2, scale].every(Number.isFinite)) return null;
  const x = Math.floor(Math.min(b.x1, b.x2) * scale) - EDGE;
  const y = Math.floor(Math.min(b.y1, b.y2) * scale) - EDGE;
  const right = Math.ceil(Math.max(b.x1, b.x2) * scale) + EDGE;
  const bottom = Math.ceil(Math.max(b.y1, b.y2) * scale) + EDGE;
  return { x, y, width: right - x, height: bottom - y };
}

export function unionDirty(a: Dirty, b: Dirty): Dirty {
  if (a === "whole" || b === "whole") return "whole";
  if (!a) return b;
  if (!b) return a;
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  return { x, y, width: Math.max(a.x + a.width, b.x + b.width) - x, height: Math.max(a.y + a.height, b.y + b.height) - y };
}

/** The box within a `width` × `height` canvas; null when it lies outside. */
export function clampBox(box: PixelBox, width: number, height: number): PixelBox | null {
  const x = Math.max(0, box.x);
  const y = Math.max(0, box.y);
  const w = Math.min(width, box.x + box.width) - x;
  const h = Math.min(height, box.y + box.height) - y;
  return w > 0 && h > 0 ? { x, y, width: w, height: h } : null;
}

/** How far (CSS px) past its bounds a record of `lineWidth` may paint: arrow heads, outlines. */
export function recordReach(lineWidth: number): number {
  return Math.max(5 * lineWidth, 18) + 4;
}

/**
 * The device pixels a record paints: its bounds (already padded past half the line) grown by what
 * reaches further (arrow heads, text and stamp outlines); "whole" when it has no bounds. With
 * `kept`, a committed stroke's kept bounds stand for its points.
 */
export function recordBox(action: DrawingAction, scale: number, kept = false): Dirty {
  // The kept bounds of a committed stroke spare walking its points (text and stamps lay theirs out).
  const b = kept && action.bbox && action.tool !== "text" && action.tool !== "stamp" ? action.bbox : computeBounds(action);
  if (!b) return action.points.length === 0 ? null : "whole";
  const reach = recordReach(action.lineWidth);
  return deviceBox({ x1: b.x1 - reach, y1: b.y1 - reach, x2: b.x2 + reach, y2: b.y2 + reach }, scale) ?? "whole";
}

/** Whether a record's box reaches into `box`. */
export function overlaps(a: Dirty, box: PixelBox): boolean {
  if (a === "whole") return true;
  if (!a) return false;
  return a.x < box.x + box.width && box.x < a.x + a.width && a.y < box.y + box.height && box.y < a.y + a.height;
}

/**
 * `overlaps(recordBox(action, scale, kept), box)` without making the record's box: a key's
 * handler asks it of hundreds of records.
 */
export function recordOverlaps(action: DrawingAction, scale: number, box: PixelBox, kept = false): boolean {
  const b = kept && action.bbox && action.tool !== "text" && action.tool !== "stamp" ? action.bbox : null;
  if (!b) return overlaps(recordBox(action, scale, kept), box);
  const reach = recordReach(action.lineWidth);
  const x1 = b.x1 - reach, y1 = b.y1 - reach, x2 = b.x2 + reach, y2 = b.y2 + reach;
  // Bounds that are not numbers paint anywhere ("whole").
  if (!(Number.isFinite(x1) && Number.isFinite(y1) && Number.isFinite(x2) && Number.isFinite(y2) && Number.isFinite(scale))) return true;
  const left = Math.floor(Math.min(x1, x2) * scale) - EDGE, right = Math.ceil(Math.max(x1, x2) * scale) + EDGE;
  const top = Math.floor(Math.min(y1, y2) * scale) - EDGE, bottom = Math.ceil(Math.max(y1, y2) * scale) + EDGE;
  return left < box.x + box.width && box.x < right && top < box.y + box.height && box.y < bottom;
}
