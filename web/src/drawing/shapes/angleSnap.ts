import type { Point } from "../model/quadratic";

export const DEFAULT_ANGLE_SNAP_STEP = 15;

/** The angle-snap step as the engine keeps it: finite values within 1..90, anything else 15. */
export function normalizeAngleSnapStep(degrees: unknown): number {
  if (typeof degrees !== "number" || !Number.isFinite(degrees)) return DEFAULT_ANGLE_SNAP_STEP;
  return Math.min(90, Math.max(1, degrees));
}

/** `q` turned about `a` onto the nearest multiple of `stepDeg`, at the same distance. */
export function angleSnap(q: Point, a: Point, stepDeg: number): Point {
  if (q.x === a.x && q.y === a.y) return { x: q.x, y: q.y };
  const step = typeof stepDeg === "number" && Number.isFinite(stepDeg) && stepDeg > 0 ? stepDeg : DEFAULT_ANGLE_SNAP_STEP;
  const stepRad = (step * Math.PI) / 180;
  const angle = Math.round(Math.atan2(q.y - a.y, q.x - a.x) / stepRad) * stepRad;
  const d = Math.hypot(q.x - a.x, q.y - a.y);
  return { x: a.x + Math.cos(angle) * d, y: a.y + Math.sin(angle) * d };
}
