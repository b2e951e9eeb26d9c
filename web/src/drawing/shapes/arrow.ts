// The arrow's outline: a shaft widening from tail to neck and a head, straight or along a curve.
import { curveSegmentCount, sampleQuadratic, type Point } from "../model/quadratic";

export interface ArrowGeometry {
  /** The solid arrow as one polygon. */
  outline: Point[];
  /** The shaft's centre line from tail to neck (stroked with dashes when dashed). */
  shaft: Point[];
  /** The head triangle: two corners and the tip. */
  head: [Point, Point, Point];
}

export interface ArrowSizes {
  headLength: number;
  headHalfWidth: number;
  tailHalfWidth: number;
  neckHalfWidth: number;
}

export function arrowSizes(lineWidth: number): ArrowSizes {
  return {
    headLength: Math.max(18, 5 * lineWidth),
    headHalfWidth: Math.max(8, 2.5 * lineWidth),
    tailHalfWidth: Math.max(0.5, 0.15 * lineWidth),
    neckHalfWidth: Math.max(1.5, 0.7 * lineWidth),
  };
}

function straightArrow(a: Point, b: Point, s: ArrowSizes): ArrowGeometry | undefined {
  const length = Math.hypot(b.x - a.x, b.y - a.y);
  if (!(length >= 2)) return undefined;
  const ux = (b.x - a.x) / length;
  const uy = (b.y - a.y) / length;
  const nx = -uy;
  const ny = ux;
  const f = 1 - Math.min(s.headLength, 0.45 * length) / length;
  const neck = { x: a.x + (b.x - a.x) * f, y: a.y + (b.y - a.y) * f };
  const off = (p: Point, k: number) => ({ x: p.x + nx * k, y: p.y + ny * k });
  const head: [Point, Point, Point] = [off(neck, s.headHalfWidth), { ...b }, off(neck, -s.headHalfWidth)];
  return {
    outline: [
      off(a, s.tailHalfWidth),
      off(neck, s.neckHalfWidth),
      head[0],
      head[1],
      head[2],
      off(neck, -s.neckHalfWidth),
      off(a, -s.tailHalfWidth),
    ],
    shaft: [{ ...a }, neck],
    head,
  };
}

function curvedArrow(p0: Point, p1: Point, p2: Point, s: ArrowSizes): ArrowGeometry | undefined {
  const samples = sampleQuadratic(p0, p1, p2, curveSegmentCount(p0, p1, p2, 4, 16, 64));
  const cumulative = [0];
  for (let i = 1; i < samples.length; i++) {
    cumulative.push(cumulative[i - 1] + Math.hypot(samples[i].x - samples[i - 1].x, samples[i].y - samples[i - 1].y));
  }
  const total = cumulative[cumulative.length - 1];
  if (!(total >= 2)) return undefined;
  const neckArc = total - Math.min(s.headLength, 0.45 * total);
  const shaft: Point[] = [];
  const arcs: number[] = [];
  for (let i = 0; i < samples.length; i++) {
    if (cumulative[i] < neckArc) {
      shaft.push(samples[i]);
      arcs.push(cumulative[i]);
      continue;
    }
    const prev = i > 0 ? i - 1 : 0;
    const span = cumulative[i] - cumulative[prev];
    const u = span > 0 ? (neckArc - cumulative[prev]) / span : 0;
    shaft.push({
      x: samples[prev].x + (samples[i].x - samples[prev].x) * u,
      y: samples[prev].y + (samples[i].y - samples[prev].y) * u,
    });
    arcs.push(neckArc);
    break;
  }
  const neck = shaft[shaft.length - 1];
  const left: Point[] = [];
  const right: Point[] = [];
  shaft.forEach((p, i) => {
    const a = shaft[Math.max(0, i - 1)];
    const b = shaft[Math.min(shaft.length - 1, i + 1)];
    const len = Math.hypot(b.x - a.x, b.y - a.y);
    const nx = len > 0 ? -(b.y - a.y) / len : 0;
    const ny = len > 0 ? (b.x - a.x) / len : 0;
    const half = s.tailHalfWidth + (s.neckHalfWidth - s.tailHalfWidth) * (neckArc > 0 ? arcs[i] / neckArc : 1);
    left.push({ x: p.x + nx * half, y: p.y + ny * half });
    right.push({ x: p.x - nx * half, y: p.y - ny * half });
  });
  let dx = p2.x - p1.x;
  let dy = p2.y - p1.y;
  if (dx === 0 && dy === 0) {
    dx = p2.x - p0.x;
    dy = p2.y - p0.y;
  }
  const len = Math.hypot(dx, dy) || 1;
  const ux = dx / len;
  const uy = dy / len;
  const base = { x: neck.x - ux, y: neck.y - uy };
  const head: [Point, Point, Point] = [
    { x: base.x - uy * s.headHalfWidth, y: base.y + ux * s.headHalfWidth },
    { ...p2 },
    { x: base.x + uy * s.headHalfWidth, y: base.y - ux * s.headHalfWidth },
  ];
  return { outline: [...left, head[0], head[1], head[2], ...right.reverse()], shaft, head };
}

/** The arrow of a record's points, or none when it is too short to paint (under 2 px). */
export function arrowGeometry(points: readonly Point[], lineWidth: number): ArrowGeometry | undefined {
  const s = arrowSizes(lineWidth);
  if (points.length >= 3) return curvedArrow(points[0], points[1], points[2], s);
  if (points.length === 2) return straightArrow(points[0], points[1], s);
  return undefined;
}
