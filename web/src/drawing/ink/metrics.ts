import type { InkNode } from "./inkStyle";

export interface StrokeMetrics {
  /** 0..1 from the spacing of the last nodes (fast drawing spaces samples out). */
  speed: number;
  /** The same over the first nodes. */
  entrySpeed: number;
  /** Signed turn over the last segments, radians within −π..π. */
  turn: number;
}

export function polylineLength(nodes: readonly { x: number; y: number }[]): number {
  let length = 0;
  for (let i = 1; i < nodes.length; i++) length += Math.hypot(nodes[i].x - nodes[i - 1].x, nodes[i].y - nodes[i - 1].y);
  return length;
}

function spacingSpeed(total: number, k: number): number {
  if (k === 0) return 0;
  return Math.min(1, Math.max(0, (total / k - 1) / 4));
}

export function strokeMetrics(nodes: readonly InkNode[]): StrokeMetrics {
  const segments = nodes.length - 1;
  if (nodes.length < 3) return { speed: 0, entrySpeed: 0, turn: 0 };
  const k = Math.min(6, segments);
  const seg = (i: number) => Math.hypot(nodes[i + 1].x - nodes[i].x, nodes[i + 1].y - nodes[i].y);
  let end = 0;
  for (let i = segments - k; i < segments; i++) end += seg(i);
  let entry = 0;
  for (let i = 0; i < k; i++) entry += seg(i);
  let turn = 0;
  let previous: number | undefined;
  for (let i = Math.max(0, segments - 8); i < segments; i++) {
    const dx = nodes[i + 1].x - nodes[i].x;
    const dy = nodes[i + 1].y - nodes[i].y;
    if (dx === 0 && dy === 0) continue;
    const h = Math.atan2(dy, dx);
    if (previous !== undefined) {
      let d = h - previous;
      while (d > Math.PI) d -= 2 * Math.PI;
      while (d < -Math.PI) d += 2 * Math.PI;
      turn += d;
    }
    previous = h;
  }
  const clamp = (v: number) => (Number.isFinite(v) ? v : 0);
  return {
    speed: clamp(spacingSpeed(end, k)),
    entrySpeed: clamp(spacingSpeed(entry, k)),
    turn: clamp(Math.max(-Math.PI, Math.min(Math.PI, turn))),
  };
}
