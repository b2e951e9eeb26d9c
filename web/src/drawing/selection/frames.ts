// Frames of selected records and their reshape handles, shared by selection drawing, hit tests of
// handles and reshaping.
import { isCurved, unionOfPaddedBounds } from "../model/bounds";
import { boundsContain, boundsOfPoints, rotatePoint, rotatedBoxBounds, rotatedCorners, unionBounds } from "../model/geometry";
import { quadraticAt, quadraticExtent, type Point } from "../model/quadratic";
import { boxCenter, stampEllipseBox, textRect } from "../model/textLayout";
import type { Bounds, DrawingAction } from "../model/types";
import { BOX_TOOLS, RESHAPABLE_TOOLS } from "../tables/tools";

export type HandleId = "tl" | "tr" | "br" | "bl" | "rotate" | "p0" | "p1" | "bend";

export interface Handle {
  id: HandleId;
  x: number;
  y: number;
  cursor: string;
}

export const HANDLE_PICK_RADIUS = 10;
export const ROTATE_HANDLE_OFFSET = 28;

const CURSORS: Record<HandleId, string> = {
  tl: "nwse-resize",
  br: "nwse-resize",
  tr: "nesw-resize",
  bl: "nesw-resize",
  rotate: "grab",
  p0: "grab",
  p1: "grab",
  bend: "move",
};

/** A line, arrow or straight-line-locked stroke: end points and a bend handle. */
export function isLineLike(action: DrawingAction): boolean {
  return (action.tool === "line" || action.tool === "arrow" || action.lockedLine === true) && action.points.length >= 2;
}

/** The record's frame, unrotated. */
export function frameBounds(action: DrawingAction): Bounds | undefined {
  const pts = action.points;
  if (pts.length === 0) return undefined;
  if (action.tool === "text") return textRect(action);
  if (action.tool === "stamp") return stampEllipseBox(action);
  if (isCurved(action)) {
    const e = quadraticExtent(pts[0], pts[1], pts[2]);
    return { x1: e.minX, y1: e.minY, x2: e.maxX, y2: e.maxY };
  }
  if (BOX_TOOLS.has(action.tool)) return boundsOfPoints(pts.slice(0, 2));
  return boundsOfPoints(pts);
}

/** The frame's centre; the point rotations of the record turn about. */
export function frameCenter(action: DrawingAction): Point | undefined {
  const f = frameBounds(action);
  if (!f) return undefined;
  return action.tool === "stamp" ? { x: action.points[0].x, y: action.points[0].y } : boxCenter(f);
}

/** Rotation the record carries as a value (the others turn their points). */
export function valueRotation(action: DrawingAction): number {
  return action.rotation ?? 0;
}

export function rotatedFrameBounds(action: DrawingAction): Bounds | undefined {
  const f = frameBounds(action);
  if (!f) return undefined;
  return rotatedBoxBounds(f, boxCenter(f), valueRotation(action));
}

export function groupFrame(actions: readonly DrawingAction[]): Bounds | undefined {
  let out: Bounds | undefined;
  for (const a of actions) {
    const b = rotatedFrameBounds(a);
    if (b) out = unionBounds(out, b);
  }
  return out;
}

const CORNER_IDS: readonly HandleId[] = ["tl", "tr", "br", "bl"];

function cornerHandles(f: Bounds, center: Point, rotation: number): Handle[] {
  const handle = (id: HandleId, p: Point): Handle => ({ id, x: p.x, y: p.y, cursor: CURSORS[id] });
  const corners = rotatedCorners(f, center, rotation).map((p, i) => handle(CORNER_IDS[i], p));
  const rotate = rotatePoint({ x: (f.x1 + f.x2) / 2, y: f.y1 - ROTATE_HANDLE_OFFSET }, center, rotation);
  return [...corners, handle("rotate", rotate)];
}

/** The handles of one record; none when it cannot be reshaped. */
export function recordHandles(action: DrawingAction): Handle[] {
  if (!RESHAPABLE_TOOLS.has(action.tool)) return [];
  const f = frameBounds(action);
  if (!f) return [];
  const pts = action.points;
  if (isLineLike(action)) {
    const first = pts[0];
    const last = pts[pts.length - 1];
    const mid = pts.length === 3 ? quadraticAt(pts[0], pts[1], pts[2], 0.5) : { x: (first.x + last.x) / 2, y: (first.y + last.y) / 2 };
    return [
      { id: "p0", x: first.x, y: first.y, cursor: CURSORS.p0 },
      { id: "bend", x: mid.x, y: mid.y, cursor: CURSORS.bend },
      { id: "p1", x: last.x, y: last.y, cursor: CURSORS.p1 },
      { id: "rotate", x: (f.x1 + f.x2) / 2, y: f.y1 - ROTATE_HANDLE_OFFSET, cursor: CURSORS.rotate },
    ];
  }
  if (action.tool === "text" || action.tool === "stamp") {
    if (pts.length !== 1) return [];
  } else if (pts.length < 2) return [];
  return cornerHandles(f, frameCenter(action)!, valueRotation(action));
}

export function groupHandles(actions: readonly DrawingAction[]): Handle[] {
  const f = groupFrame(actions);
  return f ? cornerHandles(f, boxCenter(f), 0) : [];
}

/** The nearest handle within the pick radius (ties: the first found). */
export function nearestHandle(handles: readonly Handle[], p: Point): Handle | undefined {
  let best: Handle | undefined;
  let bestD = Infinity;
  for (const h of handles) {
    const d = Math.hypot(h.x - p.x, h.y - p.y);
    if (d <= HANDLE_PICK_RADIUS && d < bestD) {
      best = h;
      bestD = d;
    }
  }
  return best;
}

/** Two or more selected, the point inside their padded bounds and inside the group frame. */
export function insideGroup(actions: readonly DrawingAction[], p: Point): boolean {
  if (actions.length < 2) return false;
  const padded = unionOfPaddedBounds(actions);
  const frame = groupFrame(actions);
  return !!padded && !!frame && boundsContain(padded, p) && boundsContain(frame, p);
}
