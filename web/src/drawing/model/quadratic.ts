// Quadratic curves of bent lines, arrows and locked strokes.

export interface Point {
  x: number;
  y: number;
}

export function quadraticAt(p0: Point, p1: Point, p2: Point, t: number): Point {
  const u = 1 - t;
  return {
    x: u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x,
    y: u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y,
  };
}

/** Parameter of the curve's extreme on one axis, when it lies strictly inside the curve. */
function extremeParameter(a: number, b: number, c: number): number | undefined {
  const denominator = a - 2 * b + c;
  if (denominator === 0) return undefined;
  const t = (a - b) / denominator;
  return t > 0 && t < 1 ? t : undefined;
}

/** The exact box of the curve: its ends and its extremes on each axis. */
export function quadraticExtent(p0: Point, p1: Point, p2: Point): { minX: number; minY: number; maxX: number; maxY: number } {
  let minX = Math.min(p0.x, p2.x);
  let maxX = Math.max(p0.x, p2.x);
  let minY = Math.min(p0.y, p2.y);
  let maxY = Math.max(p0.y, p2.y);
  const tx = extremeParameter(p0.x, p1.x, p2.x);
  if (tx !== undefined) {
    const x = quadraticAt(p0, p1, p2, tx).x;
    minX = Math.min(minX, x);
    maxX = Math.max(maxX, x);
  }
  const ty = extremeParameter(p0.y, p1.y, p2.y);
  if (ty !== undefined) {
    const y = quadraticAt(p0, p1, p2, ty).y;
    minY = Math.min(minY, y);
    maxY = Math.max(maxY, y);
  }
  return { minX, minY, maxX, maxY };
}

/** Segment count for painting a curve: clamp(ceil((|p1 − p0| + |p2 − p1|) / divisor), min, max). */
export function curveSegmentCount(p0: Point, p1: Point, p2: Point, divisor: number, min: number, max: number): number {
  const length = Math.hypot(p1.x - p0.x, p1.y - p0.y) + Math.hypot(p2.x - p1.x, p2.y - p1.y);
  const n = Math.ceil(length / divisor);
  return Number.isFinite(n) ? Math.min(max, Math.max(min, n)) : min;
}

/** `segments + 1` points along the curve, evenly spaced in t. */
export function sampleQuadratic(p0: Point, p1: Point, p2: Point, segments: number): Point[] {
  const out: Point[] = [];
  for (let k = 0; k <= segments; k++) out.push(quadraticAt(p0, p1, p2, k / segments));
  return out;
}
