// The filled outline of a nib chain: the hulls between neighbouring nodes plus a circle per node,
// filled with the non-zero rule so the result is their union.
import type { InkNode } from "./inkStyle";

/** What an outline is written into: a Path2D, a canvas context or a recorder in tests. */
export interface PathSink {
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  bezierCurveTo(c1x: number, c1y: number, c2x: number, c2y: number, x: number, y: number): void;
  quadraticCurveTo(cx: number, cy: number, x: number, y: number): void;
  closePath(): void;
}

const KAPPA = 0.5522847498307936;

interface Pt {
  x: number;
  y: number;
}

/** The two outer tangents of neighbouring circles: [left a, left b, right b, right a], or none. */
export function hullQuad(a: InkNode, b: InkNode): [Pt, Pt, Pt, Pt] | undefined {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const d = Math.hypot(dx, dy);
  if (!(d > 1e-6) || !(d > Math.abs(a.r - b.r))) return undefined;
  const theta = Math.atan2(dy, dx);
  const spread = Math.acos((a.r - b.r) / d);
  const l = theta + spread;
  const r = theta - spread;
  return [
    { x: a.x + a.r * Math.cos(l), y: a.y + a.r * Math.sin(l) },
    { x: b.x + b.r * Math.cos(l), y: b.y + b.r * Math.sin(l) },
    { x: b.x + b.r * Math.cos(r), y: b.y + b.r * Math.sin(r) },
    { x: a.x + a.r * Math.cos(r), y: a.y + a.r * Math.sin(r) },
  ];
}

function signedArea(points: readonly Pt[]): number {
  let sum = 0;
  for (let i = 0; i < points.length; i++) {
    const p = points[i];
    const q = points[(i + 1) % points.length];
    sum += p.x * q.y - q.x * p.y;
  }
  return sum / 2;
}

/** A full circle of four cubic arcs, turning the same way as a positive-area polygon. */
export function circlePath(sink: PathSink, c: InkNode): void {
  const { x, y, r } = c;
  const k = r * KAPPA;
  sink.moveTo(x + r, y);
  sink.bezierCurveTo(x + r, y + k, x + k, y + r, x, y + r);
  sink.bezierCurveTo(x - k, y + r, x - r, y + k, x - r, y);
  sink.bezierCurveTo(x - r, y - k, x - k, y - r, x, y - r);
  sink.bezierCurveTo(x + k, y - r, x + r, y - k, x + r, y);
  sink.closePath();
}

/** The hull polygon of a node chain: left edges in order, then right edges back, positive area. */
export function hullPolygon(nodes: readonly InkNode[]): Pt[] {
  const left: Pt[] = [];
  const right: Pt[] = [];
  for (let i = 1; i < nodes.length; i++) {
    const quad = hullQuad(nodes[i - 1], nodes[i]);
    if (!quad) continue;
    left.push(quad[0], quad[1]);
    right.push(quad[3], quad[2]);
  }
  const polygon = left.concat(right.reverse());
  return signedArea(polygon) < 0 ? polygon.reverse() : polygon;
}

export function writeOutline(sink: PathSink, nodes: readonly InkNode[]): void {
  const polygon = hullPolygon(nodes);
  if (polygon.length >= 3) {
    sink.moveTo(polygon[0].x, polygon[0].y);
    for (let i = 1; i < polygon.length; i++) sink.lineTo(polygon[i].x, polygon[i].y);
    sink.closePath();
  }
  for (const node of nodes) circlePath(sink, node);
}
