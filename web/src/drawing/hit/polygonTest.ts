// Whether the object eraser's shape touches a record.
import { hullQuad } from "../ink/outline";
import type { HitNodeCache } from "../ink/hitNodes";
import { usesPressure } from "../ink/nib";
import { isCurved } from "../model/bounds";
import { boundsOfPoints, boundsOverlap, boxCorners, growBounds, rotatePoint } from "../model/geometry";
import { curveSegmentCount, sampleQuadratic, type Point } from "../model/quadratic";
import { boxCenter, stampRadius, stretchOf, textRect } from "../model/textLayout";
import type { Bounds, DrawingAction } from "../model/types";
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

function isSolidInk(action: DrawingAction): boolean {
  return action.tool === "highlighter" || (action.tool === "pen" && !action.dashStyle);
}

export function hitsShape(action: DrawingAction, shape: EraserShape, nodes: HitNodeCache, taperOn: boolean): boolean {
  const pts = action.points;
  if (pts.length === 0 || action.tool === "eraser" || action.tool === "laser") return false;
  const h =
    action.tool === "pen" && !action.dashStyle && usesPressure(action.pointerType)
      ? (action.lineWidth / 2) * 1.45
      : Math.max(0.5, action.lineWidth / 2);
  if (action.bbox && !boundsOverlap(growBounds(action.bbox, h), shape.bounds)) return false;
  const e = shape.expansion;
  const t = e + h;
  const P = shape.polygon;
  switch (action.tool) {
    case "text": {
      const c = boxCenter(textRect(action));
      const local = action.rotation ? P.map((p) => rotatePoint(p, c, -action.rotation!)) : P;
      return polygonPolygonDistance(local, boxCorners(textRect(action))) <= e;
    }
    case "stamp": {
      const c = pts[0];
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
    }
    case "rect":
    case "ellipse": {
      if (pts.length < 2) return pointPolygonDistance(pts[0], P) <= t;
      const [a, b] = pts;
      const c = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
      const local = action.rotation ? P.map((p) => rotatePoint(p, c, -action.rotation!)) : P;
      if (action.tool === "rect") return ringWithin(boxCorners(boundsOfPoints([a, b])!), local, t);
      const rx = Math.abs(b.x - a.x) / 2;
      const ry = Math.abs(b.y - a.y) / 2;
      if (rx < 1 || ry < 1) return pointPolygonDistance(c, local) <= t;
      return ringWithin(ellipsePolygon(c.x, c.y, rx, ry, ellipseSegmentCount(rx, ry)), local, t);
    }
  }
  if (isSolidInk(action) && pts.length >= 2) {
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
  }
  // Dashed pens, lines and arrows (and one-point ink).
  if (pts.length === 1) return pointPolygonDistance(pts[0], P) <= t;
  if (isCurved(action)) {
    const [p0, p1, p2] = pts;
    const curve = sampleQuadratic(p0, p1, p2, curveSegmentCount(p0, p1, p2, 6, 16, 96));
    for (let i = 1; i < curve.length; i++) if (segmentPolygonDistance(curve[i - 1], curve[i], P) <= t) return true;
    return false;
  }
  const line = action.tool === "line" || action.tool === "arrow" ? pts.slice(0, 2) : pts;
  for (let i = 1; i < line.length; i++) {
    if (!boundsOverlap(segmentBounds(line[i - 1], line[i], h), shape.bounds)) continue;
    if (segmentPolygonDistance(line[i - 1], line[i], P) <= t) return true;
  }
  return false;
}
