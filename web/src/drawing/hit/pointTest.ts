// Whether a point hits a record, with a generous tolerance so thin strokes are easy to pick.
import { isCurved } from "../model/bounds";
import { boundsContain, boundsOfPoints, boxCorners, growBounds } from "../model/geometry";
import { sampleQuadratic, type Point } from "../model/quadratic";
import { boxCenter, stampRadius, stretchOf, textMarginRect, textRect, unrotate } from "../model/textLayout";
import type { DrawingAction } from "../model/types";
import type { ActionTool } from "../tables/tools";
import { ellipsePolygon, ellipseSegmentCount } from "../shapes/ellipse";
import { pointPolylineDistance, pointSegmentDistance } from "./distance";

/** Segments a curved line, arrow or locked stroke is cut into for point tests. */
const CURVE_SEGMENTS = 24;

function pathOf(action: DrawingAction): Point[] {
  const pts = action.points;
  if (isCurved(action)) return sampleQuadratic(pts[0], pts[1], pts[2], CURVE_SEGMENTS);
  return pts;
}

/** Whether `q` hits the record, `shapeTolerance` being the outline's reach for a drawn shape. */
type PointTest = (action: DrawingAction, q: Point, tolerance: number, shapeTolerance: number) => boolean;

const never: PointTest = () => false;

const hitsText: PointTest = (action, q) => {
  if (!action.text) return false;
  const local = unrotate(q, boxCenter(textRect(action)), action.rotation);
  return boundsContain(textMarginRect(action), local);
};

const hitsStamp: PointTest = (action, q, tolerance) => {
  if (!action.text) return false;
  const c = action.points[0];
  const local = unrotate(q, c, action.rotation);
  const r = stampRadius(action);
  const dx = (local.x - c.x) / (r * stretchOf(action) + tolerance);
  const dy = (local.y - c.y) / (r + tolerance);
  return dx * dx + dy * dy <= 1;
};

const hitsInk: PointTest = (action, q, tolerance) => {
  const inkTolerance = Math.max(10, 0.65 * action.lineWidth + 5) + tolerance;
  return pointPolylineDistance(q, pathOf(action)) <= inkTolerance;
};

const hitsLine: PointTest = (action, q, _tolerance, shapeTolerance) => {
  const pts = action.points;
  if (isCurved(action)) return pointPolylineDistance(q, pathOf(action)) <= shapeTolerance;
  return (pts.length === 1 ? pointPolylineDistance(q, pts) : pointSegmentDistance(q, pts[0], pts[1])) <= shapeTolerance;
};

const hitsRect: PointTest = (action, q, _tolerance, shapeTolerance) => {
  const pts = action.points;
  if (pts.length < 2) return pointPolylineDistance(q, pts) <= shapeTolerance;
  const [a, b] = pts;
  const local = unrotate(q, { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 }, action.rotation);
  const corners = boxCorners(boundsOfPoints([a, b])!);
  return pointPolylineDistance(local, [...corners, corners[0]]) <= shapeTolerance;
};

const hitsEllipse: PointTest = (action, q, _tolerance, shapeTolerance) => {
  const pts = action.points;
  if (pts.length < 2) return pointPolylineDistance(q, pts) <= shapeTolerance;
  const [a, b] = pts;
  const c = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
  const rx = Math.abs(b.x - a.x) / 2;
  const ry = Math.abs(b.y - a.y) / 2;
  const local = unrotate(q, c, action.rotation);
  if (rx < 1 || ry < 1) return Math.hypot(local.x - c.x, local.y - c.y) <= shapeTolerance;
  if (Math.abs(local.x - c.x) > rx + shapeTolerance || Math.abs(local.y - c.y) > ry + shapeTolerance) return false;
  // The outline as the polygon it is walked as, so a large ellipse is as precise as a small one.
  const ring = ellipsePolygon(c.x, c.y, rx, ry, ellipseSegmentCount(rx, ry));
  ring.push(ring[0]);
  return pointPolylineDistance(local, ring) <= shapeTolerance;
};

/** Erasers and the laser's trail are never picked. */
const POINT_TESTS: Record<ActionTool, PointTest> = {
  pen: hitsInk,
  highlighter: hitsInk,
  arrow: hitsLine,
  rect: hitsRect,
  ellipse: hitsEllipse,
  line: hitsLine,
  eraser: never,
  laser: never,
  text: hitsText,
  stamp: hitsStamp,
};

export function hitsPoint(action: DrawingAction, q: Point, tolerance = 0): boolean {
  if (action.points.length === 0) return false;
  if (action.bbox && !boundsContain(growBounds(action.bbox, tolerance), q)) return false;
  const shapeTolerance = Math.max(10, (action.lineWidth || 2) / 2 + 5) + tolerance;
  return POINT_TESTS[action.tool](action, q, tolerance, shapeTolerance);
}
