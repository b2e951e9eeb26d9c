// Holding the pointer still turns an ink stroke into a straight line: the test that decides
// whether the stroke was meant as one, and the line it becomes.
import { normalizePressure } from "../model/pressure";
import type { StrokePoint } from "../model/types";

export const HOLD_MS = 500;
/** A new reference point (and a restarted hold timer) once the pointer moved this far. */
export const HOLD_MOVE_PX = 10;
const MIN_LENGTH = 12;
const BINS = 32;

function perpendicular(p: StrokePoint, a: StrokePoint, b: StrokePoint, length: number): number {
  return Math.abs((b.x - a.x) * (a.y - p.y) - (a.x - p.x) * (b.y - a.y)) / length;
}

/** How often the interior leaves a band of `tolerance` around the chord and comes back. */
export function wiggleCount(samples: readonly StrokePoint[], tolerance: number): number {
  if (samples.length < 4) return 0;
  const a = samples[0];
  const b = samples[samples.length - 1];
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const lengthSq = dx * dx + dy * dy;
  const length = Math.sqrt(lengthSq);
  if (!(lengthSq > 0)) return 0;
  const sums = Array.from({ length: BINS }, () => ({ x: 0, y: 0, n: 0 }));
  for (let i = 1; i < samples.length - 1; i++) {
    const p = samples[i];
    const t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSq;
    const bin = Math.min(BINS - 1, Math.max(0, Math.floor(t * BINS)));
    sums[bin].x += p.x;
    sums[bin].y += p.y;
    sums[bin].n++;
  }
  let count = 0;
  let inside = true;
  for (const s of sums) {
    if (s.n === 0) continue;
    const d = perpendicular({ x: s.x / s.n, y: s.y / s.n }, a, b, length);
    if (inside && d > tolerance) {
      count++;
      inside = false;
    } else if (!inside && d < 0.6 * tolerance) {
      inside = true;
    }
  }
  return count;
}

/** The pressure of the line: length-weighted over the samples before the pointer came to rest. */
export function lockedLinePressure(samples: readonly StrokePoint[]): number {
  const last = samples[samples.length - 1];
  let end = samples.length - 1;
  while (end > 0 && Math.hypot(samples[end].x - last.x, samples[end].y - last.y) < HOLD_MOVE_PX) end--;
  let weight = 0;
  let sum = 0;
  for (let i = 1; i <= end; i++) {
    const length = Math.hypot(samples[i].x - samples[i - 1].x, samples[i].y - samples[i - 1].y);
    const pressure = (normalizePressure(samples[i].pressure) + normalizePressure(samples[i - 1].pressure)) / 2;
    weight += length;
    sum += length * pressure;
  }
  if (weight > 0 && Number.isFinite(sum)) return sum / weight;
  return normalizePressure((samples.length > 1 ? last : samples[0]).pressure);
}

/** The two points of the straight line the samples form, or none when they do not form one. */
export function straightLineOf(samples: readonly StrokePoint[]): [StrokePoint, StrokePoint] | undefined {
  if (samples.length < 2) return undefined;
  const a = samples[0];
  const b = samples[samples.length - 1];
  const d = Math.hypot(b.x - a.x, b.y - a.y);
  if (!(d >= MIN_LENGTH)) return undefined;
  let deviation = 0;
  for (let i = 1; i < samples.length - 1; i++) deviation = Math.max(deviation, perpendicular(samples[i], a, b, d));
  if (deviation > Math.max(3, 0.11 * d)) return undefined;
  if (wiggleCount(samples, Math.max(3, 0.05 * d)) > 1) return undefined;
  const pressure = lockedLinePressure(samples);
  return [
    { x: a.x, y: a.y, pressure },
    { x: b.x, y: b.y, pressure },
  ];
}
