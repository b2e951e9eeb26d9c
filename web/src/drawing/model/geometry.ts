// Small plane-geometry helpers shared by bounds, hit tests and reshaping.
import type { Bounds } from "./types";
import type { Point } from "./quadratic";

export function rotatePoint(p: Point, center: Point, angle: number): Point {
  if (!angle) return { x: p.x, y: p.y };
  const cos = Math.cos(angle);
  const sin = Math.sin(angle);
  const dx = p.x - center.x;
  const dy = p.y - center.y;
  return { x: center.x + dx * cos - dy * sin, y: center.y + dx * sin + dy * cos };
}

export function boundsOfPoints(points: readonly Point[]): Bounds | undefined {
  if (points.length === 0) return undefined;
  let x1 = Infinity;
  let y1 = Infinity;
  let x2 = -Infinity;
  let y2 = -Infinity;
  for (const p of points) {
    if (p.x < x1) x1 = p.x;
    if (p.x > x2) x2 = p.x;
    if (p.y < y1) y1 = p.y;
    if (p.y > y2) y2 = p.y;
  }
  return { x1, y1, x2, y2 };
}

export function growBounds(b: Bounds, by: number): Bounds {
  return { x1: b.x1 - by, y1: b.y1 - by, x2: b.x2 + by, y2: b.y2 + by };
}

/** A box's corners clockwise from the top left (in screen coordinates, y down). */
export function boxCorners(box: Bounds): Point[] {
  return [
    { x: box.x1, y: box.y1 },
    { x: box.x2, y: box.y1 },
    { x: box.x2, y: box.y2 },
    { x: box.x1, y: box.y2 },
  ];
}

/** A box's corners, in `boxCorners` order, after rotating the box by `angle` about `center`. */
export function rotatedCorners(box: Bounds, center: Point, angle: number): Point[] {
  return boxCorners(box).map((c) => rotatePoint(c, center, angle));
}

/** The box of a rectangle's four corners after rotating them by `angle` about `center`. */
export function rotatedBoxBounds(box: Bounds, center: Point, angle: number): Bounds {
  if (!angle) return { ...box };
  return boundsOfPoints(rotatedCorners(box, center, angle))!;
}

/** Overlap test; touching edges count. */
export function boundsOverlap(a: Bounds, b: Bounds): boolean {
  return a.x1 <= b.x2 && a.x2 >= b.x1 && a.y1 <= b.y2 && a.y2 >= b.y1;
}

export function boundsContain(b: Bounds, p: Point): boolean {
  return p.x >= b.x1 && p.x <= b.x2 && p.y >= b.y1 && p.y <= b.y2;
}

export function unionBounds(a: Bounds | undefined, b: Bounds): Bounds {
  if (!a) return { ...b };
  return { x1: Math.min(a.x1, b.x1), y1: Math.min(a.y1, b.y1), x2: Math.max(a.x2, b.x2), y2: Math.max(a.y2, b.y2) };
}

export function distance(a: Point, b: Point): number {
  return Math.hypot(b.x - a.x, b.y - a.y);
}
