// Whether the object eraser's shape touches a record.
import { hullQuad } from "../ink/outline";
import type { HitNodeCache } from "../ink/hitNodes";
import { usesPressure } from "../ink/nib";
import { isCurved } from "../model/bounds";
import { boundsOfPoints, boundsOverlap, boxCorners, growBounds, rotatePoint } from "../model/geometry";
import { curveSegmentCount, sampleQuadratic, type Point } from "../model/quadratic";
import { boxCenter, stampRadius, stretchOf, textRect } from "../model/textLayout";
import type { Bounds, DrawingAction } from "../model/types";
import { isSolidInk, type ActionTool } from "../tables/tools";
import { ellipsePolygon, ellipseSegmentCount } from "../shapes/ellipse";
import type { EraserShape } from "./eraserShape";
import { pointPolygonDistance, polygonPolygonDistance, segmentPolygonDistance } from "./distance";

function segmentBounds(a: Point, b: Point, grow: number): Bounds {
  return { x1: Math.min(a.x, b.x) - grow, y1: Math.min(a.y, b.y) - grow, x2: Math.max(a.x, b.x) + grow, y2: Math.max(a.y, b.y) + grow };
}

function ringWithin(ring: Point[], polygon: Point[], within: number): boolean {
  for (let i = 0; i < ring.length; i++) {
    if (segmentPolygonDistance(ring[i], ring[(i + 1) % ring.length], polygon) <= within) return true;
  }
  return false;
}

/** The eraser's shape beside one record: its polygon, how far it reaches, and the record's half width. */
interface Reach {
  shape: EraserShape;
  nodes: HitNodeCache;
  taperOn: boolean;
  /** The record's half width. */
  h: number;
  /** The shape's own reach. */
  e: number;
  /** Both together. */
  t: number;
}

type ShapeTest = (action: DrawingAction, reach: Reach) => boolean;

const never: ShapeTest = () => false;

const touchesText: ShapeTest = (action, { shape, e }) => {
  const P = shape.polygon;
  const c = boxCenter(textRect(action));
  const local = action.rotation ? P.map((p) => rotatePoint(p, c, -action.rotation!)) : P;
  return polygonPolygonDistance(local, boxCorners(textRect(action))) <= e;
};

const touchesStamp: ShapeTest = (action, { shape, e }) => {
  const P = shape.polygon;
  const c = action.points[0];
  const local = action.rotation ? P.map((p) => rotatePoint(p, c, -action.rotation!)) : P;
  const B = stampRadius(action);
  const A = B * stretchOf(action);
  if (A < 0.000001 || B < 0.000001) return pointPolygonDistance(c, local) <= e;
  for (const v of local) {
    const dx = (v.x - c.x) / A;
    const dy = (v.y - c.y) / B;
    if (dx * dx + dy * dy <= 1) return true;
  }
  return ringWithin(ellipsePolygon(c.x, c.y, A, B, ellipseSegmentCount(A, B)), local, e);
};

// The box's points rotated into the record's frame, or the one point when there is no box yet.
function boxFrame(action: DrawingAction, P: Point[]): { a: Point; b: Point; c: Point; local: Point[] } | null {
  const [a, b] = action.points;
  if (!b) return null;
  const c = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
  return { a, b, c, local: action.rotation ? P.map((p) => rotatePoint(p, c, -action.rotation!)) : P };
}

const touchesRect: ShapeTest = (action, { shape, t }) => {
  const frame = boxFrame(action, shape.polygon);
  if (!frame) return pointPolygonDistance(action.points[0], shape.polygon) <= t;
  return ringWithin(boxCorners(boundsOfPoints([frame.a, frame.b])!), frame.local, t);
};

const touchesEllipse: ShapeTest = (action, { shape, t }) => {
  const frame = boxFrame(action, shape.polygon);
  if (!frame) return pointPolygonDistance(action.points[0], shape.polygon) <= t;
  const { a, b, c, local } = frame;
  const rx = Math.abs(b.x - a.x) / 2;
  const ry = Math.abs(b.y - a.y) / 2;
  if (rx < 1 || ry < 1) return pointPolygonDistance(c, local) <= t;
  return ringWithin(ellipsePolygon(c.x, c.y, rx, ry, ellipseSegmentCount(rx, ry)), local, t);
};

// Dashed pens, lines and arrows (and one-point ink): the path the record is drawn along.
function touchesPath(action: DrawingAction, path: Point[], { shape, h, t }: Reach): boolean {
  const P = shape.polygon;
  const pts = action.points;
  if (pts.length === 1) return pointPolygonDistance(pts[0], P) <= t;
  if (isCurved(action)) {
    const [p0, p1, p2] = pts;
    const curve = sampleQuadratic(p0, p1, p2, curveSegmentCount(p0, p1, p2, 6, 16, 96));
    for (let i = 1; i < curve.length; i++) if (segmentPolygonDistance(curve[i - 1], curve[i], P) <= t) return true;
    return false;
  }
  for (let i = 1; i < path.length; i++) {
    if (!boundsOverlap(segmentBounds(path[i - 1], path[i], h), shape.bounds)) continue;
    if (segmentPolygonDistance(path[i - 1], path[i], P) <= t) return true;
  }
  return false;
}

const touchesLine: ShapeTest = (action, reach) => touchesPath(action, action.points.slice(0, 2), reach);

const touchesInk: ShapeTest = (action, reach) => {
  if (!isSolidInk(action) || action.points.length < 2) return touchesPath(action, action.points, reach);
  const { shape, nodes, taperOn, e } = reach;
  const P = shape.polygon;
  const chain = nodes.nodesOf(action, taperOn);
  for (let i = 0; i < chain.length; i++) {
    const node = chain[i];
    const next = chain[i + 1];
    if (next) {
      const grow = Math.max(node.r, next.r) + e;
      if (!boundsOverlap(segmentBounds(node, next, grow), shape.bounds)) continue;
    }
    if (pointPolygonDistance(node, P) <= node.r + e) return true;
    const quad = next && hullQuad(node, next);
    if (quad && polygonPolygonDistance(quad, P) <= e) return true;
  }
  return false;
};

/** Erasers and the laser's trail are never erased. */
const SHAPE_TESTS: Record<ActionTool, ShapeTest> = {
  pen: touchesInk,
  highlighter: touchesInk,
  arrow: touchesLine,
  rect: touchesRect,
  ellipse: touchesEllipse,
  line: touchesLine,
  eraser: never,
  laser: never,
  text: touchesText,
  stamp: touchesStamp,
};

export function hitsShape(action: DrawingAction, shape: EraserShape, nodes: HitNodeCache, taperOn: boolean): boolean {
  const test = SHAPE_TESTS[action.tool];
  if (action.points.length === 0 || test === never) return false;
  const h =
    action.tool === "pen" && !action.dashStyle && usesPressure(action.pointerType)
      ? (action.lineWidth / 2) * 1.45
      : Math.max(0.5, action.lineWidth / 2);
  if (action.bbox && !boundsOverlap(growBounds(action.bbox, h), shape.bounds)) return false;
  return test(action, { shape, nodes, taperOn, h, e: shape.expansion, t: shape.expansion + h });
}
