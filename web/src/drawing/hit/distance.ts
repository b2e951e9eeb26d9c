// Distances between points, segments and polygons for the hit tests.
import type { Point } from "../model/quadratic";

export function pointSegmentDistance(p: Point, a: Point, b: Point): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const lengthSq = dx * dx + dy * dy;
  let t = lengthSq > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSq : 0;
  t = Math.max(0, Math.min(1, t));
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

/** Distance from `p` to the nearest segment of an open polyline (a single point counts too). */
export function pointPolylineDistance(p: Point, line: readonly Point[]): number {
  if (line.length === 1) return Math.hypot(p.x - line[0].x, p.y - line[0].y);
  let best = Infinity;
  for (let i = 1; i < line.length; i++) best = Math.min(best, pointSegmentDistance(p, line[i - 1], line[i]));
  return best;
}

export function pointInPolygon(p: Point, polygon: readonly Point[]): boolean {
  let inside = false;
  for (let i = 0, j = polygon.length - 1; i < polygon.length; j = i++) {
    const a = polygon[i];
    const b = polygon[j];
    if (a.y > p.y !== b.y > p.y && p.x < ((b.x - a.x) * (p.y - a.y)) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

/** 0 inside the polygon, else the distance to its nearest edge. */
export function pointPolygonDistance(p: Point, polygon: readonly Point[]): number {
  if (polygon.length === 0) return Infinity;
  if (polygon.length > 2 && pointInPolygon(p, polygon)) return 0;
  let best = Infinity;
  for (let i = 0; i < polygon.length; i++) {
    best = Math.min(best, pointSegmentDistance(p, polygon[i], polygon[(i + 1) % polygon.length]));
  }
  return best;
}

function orientation(a: Point, b: Point, c: Point): number {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

export function segmentsCross(a: Point, b: Point, c: Point, d: Point): boolean {
  const o1 = orientation(a, b, c);
  const o2 = orientation(a, b, d);
  const o3 = orientation(c, d, a);
  const o4 = orientation(c, d, b);
  return ((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0));
}

export function segmentPolygonDistance(a: Point, b: Point, polygon: readonly Point[]): number {
  for (let i = 0; i < polygon.length; i++) {
    if (segmentsCross(a, b, polygon[i], polygon[(i + 1) % polygon.length])) return 0;
  }
  let best = Math.min(pointPolygonDistance(a, polygon), pointPolygonDistance(b, polygon));
  for (const v of polygon) best = Math.min(best, pointSegmentDistance(v, a, b));
  return best;
}

function separatedOnAxis(nx: number, ny: number, p: readonly Point[], q: readonly Point[]): boolean {
  let pMin = Infinity;
  let pMax = -Infinity;
  let qMin = Infinity;
  let qMax = -Infinity;
  for (const v of p) {
    const d = v.x * nx + v.y * ny;
    pMin = Math.min(pMin, d);
    pMax = Math.max(pMax, d);
  }
  for (const v of q) {
    const d = v.x * nx + v.y * ny;
    qMin = Math.min(qMin, d);
    qMax = Math.max(qMax, d);
  }
  return pMax < qMin || qMax < pMin;
}

function anySeparatingEdge(p: readonly Point[], q: readonly Point[]): boolean {
  for (let i = 0; i < p.length; i++) {
    const a = p[i];
    const b = p[(i + 1) % p.length];
    if (separatedOnAxis(-(b.y - a.y), b.x - a.x, p, q)) return true;
  }
  return false;
}

/** Distance between two convex polygons: 0 when they overlap. */
export function polygonPolygonDistance(p: readonly Point[], q: readonly Point[]): number {
  if (!anySeparatingEdge(p, q) && !anySeparatingEdge(q, p)) return 0;
  let best = Infinity;
  for (const v of p) best = Math.min(best, pointPolygonDistance(v, q));
  for (const v of q) best = Math.min(best, pointPolygonDistance(v, p));
  return best;
}
