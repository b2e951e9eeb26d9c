// Geometric edits of a record: its points and the points of its attached erasers move together.
// An eraser may cut several records, so an edited record always gets its own copies of its erasers
// first: editing one record never moves a cut on another, and the undo snapshot (which keeps the
// original eraser objects) still restores the old cut.
import { refreshBounds } from "../model/bounds";
import type { Point } from "../model/quadratic";
import type { DrawingAction, StrokePoint } from "../model/types";

export type PointMap = (p: Point) => Point;

function mapPoint(p: StrokePoint, map: PointMap): StrokePoint {
  const q = map(p);
  const out: StrokePoint = { x: q.x, y: q.y };
  if (p.pressure !== undefined) out.pressure = p.pressure;
  if (p.t !== undefined) out.t = p.t;
  return out;
}

export function mapPoints(points: readonly StrokePoint[], map: PointMap): StrokePoint[] {
  return points.map((p) => mapPoint(p, map));
}

/** A copy of an eraser record with its own points list, optionally mapped. */
export function copyEraser(eraser: DrawingAction, map?: PointMap): DrawingAction {
  const copy: DrawingAction = { ...eraser, points: map ? mapPoints(eraser.points, map) : eraser.points.map((p) => ({ ...p })) };
  refreshBounds(copy);
  return copy;
}

/** Gives a record private copies of its attached erasers (nothing when it has none). */
export function privatizeErasers(action: DrawingAction): void {
  if (action.attachedErasers?.length) action.attachedErasers = action.attachedErasers.map((e) => copyEraser(e));
}

/** Maps every point of a record and of its erasers (the erasers become private copies). */
export function mapRecord(action: DrawingAction, map: PointMap): void {
  action.points = mapPoints(action.points, map);
  if (action.attachedErasers?.length) action.attachedErasers = action.attachedErasers.map((e) => copyEraser(e, map));
}

export function shiftRecord(action: DrawingAction, dx: number, dy: number): void {
  mapRecord(action, (p) => ({ x: p.x + dx, y: p.y + dy }));
}
