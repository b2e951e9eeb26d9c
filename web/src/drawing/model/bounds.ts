// Cached bounds of records (`bbox`, `rectHit`, `ellipseHit`) and the padded bounds used for
// selection: one definition every engine module relies on.
import { boundsOfPoints, growBounds, rotatedBoxBounds, unionBounds } from "./geometry";
import { quadraticExtent } from "./quadratic";
import { stampBounds, textBounds } from "./textLayout";
import type { Bounds, DrawingAction, EllipseHit, RectHit } from "./types";
import { BOX_TOOLS } from "../tables/tools";

export function strokePadding(lineWidth: number): number {
  return Math.max(20, lineWidth / 2 + 10);
}

/** A bent line, arrow or locked stroke: three points, the middle one the curve's control point. */
export function isCurved(action: DrawingAction): boolean {
  return action.points.length === 3 && (action.tool === "line" || action.tool === "arrow" || action.lockedLine === true);
}

function pointBox(action: DrawingAction): Bounds | undefined {
  const pts = action.points;
  if (isCurved(action)) {
    const e = quadraticExtent(pts[0], pts[1], pts[2]);
    return { x1: e.minX, y1: e.minY, x2: e.maxX, y2: e.maxY };
  }
  if (BOX_TOOLS.has(action.tool) && pts.length >= 2 && action.rotation) {
    const box = boundsOfPoints(pts.slice(0, 2))!;
    const center = { x: (box.x1 + box.x2) / 2, y: (box.y1 + box.y2) / 2 };
    return rotatedBoxBounds(box, center, action.rotation);
  }
  return boundsOfPoints(pts);
}

/** The bounds a record's `bbox` holds; none without points. */
export function computeBounds(action: DrawingAction): Bounds | undefined {
  if (action.points.length === 0) return undefined;
  if (action.tool === "text") return textBounds(action);
  if (action.tool === "stamp") return stampBounds(action);
  const box = pointBox(action);
  return box && growBounds(box, strokePadding(action.lineWidth));
}

export function computeRectHit(action: DrawingAction): RectHit | undefined {
  if (action.points.length < 2) return undefined;
  const [a, b] = action.points;
  return { x0: Math.min(a.x, b.x), y0: Math.min(a.y, b.y), x1: Math.max(a.x, b.x), y1: Math.max(a.y, b.y) };
}

export function computeEllipseHit(action: DrawingAction): EllipseHit | undefined {
  if (action.points.length < 2) return undefined;
  const [a, b] = action.points;
  return { cx: (a.x + b.x) / 2, cy: (a.y + b.y) / 2, rx: Math.abs(b.x - a.x) / 2, ry: Math.abs(b.y - a.y) / 2 };
}

/** Recomputes `bbox` and, for rect and ellipse, their hit records, after a geometric edit. */
export function refreshBounds(action: DrawingAction): void {
  const bbox = computeBounds(action);
  if (bbox) action.bbox = bbox;
  else delete action.bbox;
  if (action.tool === "rect") {
    const hit = computeRectHit(action);
    if (hit) action.rectHit = hit;
    else delete action.rectHit;
  } else if (action.tool === "ellipse") {
    const hit = computeEllipseHit(action);
    if (hit) action.ellipseHit = hit;
    else delete action.ellipseHit;
  }
}

/** Bounds for selection and marquee: the cached `bbox`, else computed. */
export function paddedBounds(action: DrawingAction): Bounds | undefined {
  if (action.tool === "text") return action.bbox ?? (action.points.length ? textBounds(action) : undefined);
  return action.bbox ?? computeBounds(action);
}

export function unionOfPaddedBounds(actions: readonly DrawingAction[]): Bounds | undefined {
  let out: Bounds | undefined;
  for (const a of actions) {
    const b = paddedBounds(a);
    if (b) out = unionBounds(out, b);
  }
  return out;
}
