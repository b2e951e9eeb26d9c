// Snapshots of a record's geometry and width that moves, reshapes and width changes keep for undo.
import type { DrawingAction, GeometrySnapshot, StrokePoint, WidthSnapshot } from "./types";

export function copyPoint(p: StrokePoint): StrokePoint {
  const out: StrokePoint = { x: p.x, y: p.y };
  if (p.pressure !== undefined) out.pressure = p.pressure;
  if (p.t !== undefined) out.t = p.t;
  return out;
}

export function copyPoints(points: readonly StrokePoint[]): StrokePoint[] {
  return points.map(copyPoint);
}

const GEOMETRY_VALUES = ["rotation", "fontSize", "textWidth", "stretchX"] as const;

export function takeGeometrySnapshot(action: DrawingAction, index: number): GeometrySnapshot {
  const snap: GeometrySnapshot = { points: copyPoints(action.points), index };
  if (action.attachedErasers) snap.attachedErasers = [...action.attachedErasers];
  if (action.bbox) snap.bbox = { ...action.bbox };
  if (action.rectHit) snap.rectHit = { ...action.rectHit };
  if (action.ellipseHit) snap.ellipseHit = { ...action.ellipseHit };
  for (const key of GEOMETRY_VALUES) if (action[key] !== undefined) snap[key] = action[key];
  return snap;
}

/** Puts a record's geometry back as the snapshot holds it; the record gets a new points list. */
export function applyGeometrySnapshot(action: DrawingAction, snap: GeometrySnapshot): void {
  action.points = copyPoints(snap.points);
  if (snap.attachedErasers) action.attachedErasers = [...snap.attachedErasers];
  else delete action.attachedErasers;
  if (snap.bbox) action.bbox = { ...snap.bbox };
  else delete action.bbox;
  if (snap.rectHit) action.rectHit = { ...snap.rectHit };
  else delete action.rectHit;
  if (snap.ellipseHit) action.ellipseHit = { ...snap.ellipseHit };
  else delete action.ellipseHit;
  for (const key of GEOMETRY_VALUES) {
    if (snap[key] !== undefined) action[key] = snap[key];
    else delete action[key];
  }
}

export function takeWidthSnapshot(action: DrawingAction): WidthSnapshot {
  const snap: WidthSnapshot = { lineWidth: action.lineWidth };
  if (action.fontSize !== undefined) snap.fontSize = action.fontSize;
  if (action.textWidth !== undefined) snap.textWidth = action.textWidth;
  if (action.bbox) snap.bbox = { ...action.bbox };
  return snap;
}

export function applyWidthSnapshot(action: DrawingAction, snap: WidthSnapshot): void {
  action.lineWidth = snap.lineWidth;
  if (snap.fontSize !== undefined) action.fontSize = snap.fontSize;
  else delete action.fontSize;
  if (snap.textWidth !== undefined) action.textWidth = snap.textWidth;
  else delete action.textWidth;
  if (snap.bbox) action.bbox = { ...snap.bbox };
}
