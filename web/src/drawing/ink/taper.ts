// Tapering of ink: how long the start and end tapers are, and how they thin and bend the nodes.
import type { InkNode, TaperProfile } from "./inkStyle";
import { MIN_NODE_RADIUS } from "./inkStyle";
import type { StrokeMetrics } from "./metrics";

export interface TaperLengths {
  start: number;
  belly: number;
  thread: number;
  /** Skew of the end taper towards the inside of the last turn. */
  skew: number;
}

const NONE: TaperLengths = { start: 0, belly: 0, thread: 0, skew: 0 };

export function taperLengths(length: number, lineWidth: number, profile: TaperProfile, m: StrokeMetrics): TaperLengths {
  if (!(length > 0) || !(lineWidth > 0)) return NONE;
  let start = profile.startLength * lineWidth * m.entrySpeed;
  const end = profile.endLength * lineWidth * (1 + profile.speedLengthGain * m.speed);
  const skew = Math.min(0.9, profile.skew * (0.5 + 0.5 * Math.min(1, Math.abs(m.turn) / profile.skewTurn)));
  let belly = end * (1 + skew);
  let thread = end * (1 - skew);
  const cap = profile.maxLengthRatio * length;
  if (start + belly > cap) {
    const k = start + belly > 0 ? cap / (start + belly) : 0;
    start *= k;
    belly *= k;
    thread *= k;
  }
  return { start, belly, thread, skew };
}

function ease(tip: number, exponent: number, d: number, length: number): number {
  if (!(length > 0)) return 1;
  return tip + (1 - tip) * Math.min(1, d / length) ** exponent;
}

/** Arc positions (from the start) where densifying puts extra nodes. */
function densifyTargets(total: number, start: number, endZone: number, step: number): number[] {
  const out: number[] = [];
  if (start > 0) {
    for (let a = step; a < start; a += step) out.push(a);
    out.push(start);
  }
  if (endZone > 0) {
    const border = total - endZone;
    out.push(border);
    for (let b = step; b < endZone; b += step) out.push(total - b);
  }
  return out.filter((a) => a > 0 && a < total).sort((x, y) => x - y);
}

function densify(nodes: readonly InkNode[], start: number, endZone: number, step: number): InkNode[] {
  const cumulative = [0];
  for (let i = 1; i < nodes.length; i++) {
    cumulative.push(cumulative[i - 1] + Math.hypot(nodes[i].x - nodes[i - 1].x, nodes[i].y - nodes[i - 1].y));
  }
  const total = cumulative[cumulative.length - 1];
  const targets = densifyTargets(total, start, endZone, step);
  const out: InkNode[] = [nodes[0]];
  let t = 0;
  for (let i = 1; i < nodes.length; i++) {
    const a0 = cumulative[i - 1];
    const a1 = cumulative[i];
    while (t < targets.length && targets[t] <= a0) t++;
    if (a1 - a0 > step) {
      while (t < targets.length && targets[t] < a1) {
        const u = (targets[t] - a0) / (a1 - a0);
        const p = nodes[i - 1];
        const q = nodes[i];
        out.push({ x: p.x + (q.x - p.x) * u, y: p.y + (q.y - p.y) * u, r: p.r + (q.r - p.r) * u });
        t++;
      }
    }
    out.push(nodes[i]);
  }
  return out;
}

/**
 * The tapered nodes: thinned towards the ends by the profile's curves and shifted sideways so the
 * end taper leans into the last turn. Unchanged when there is nothing to taper.
 */
export function taperNodes(
  nodes: readonly InkNode[],
  lengths: TaperLengths,
  lineWidth: number,
  profile: TaperProfile,
  metrics: StrokeMetrics,
  taperStart: boolean,
  taperEnd: boolean,
): InkNode[] {
  const start = taperStart ? lengths.start : 0;
  const belly = taperEnd ? lengths.belly : 0;
  const thread = taperEnd ? lengths.thread : 0;
  if (nodes.length < 2 || (start <= 1e-6 && belly <= 1e-6)) return nodes.slice();
  const endZone = Math.max(belly, thread);
  const step = Math.max(0.6, Math.min(1.6, 0.22 * lineWidth));
  const dense = densify(nodes, start, endZone, step);
  const cumulative = [0];
  for (let i = 1; i < dense.length; i++) {
    cumulative.push(cumulative[i - 1] + Math.hypot(dense[i].x - dense[i - 1].x, dense[i].y - dense[i - 1].y));
  }
  const total = cumulative[cumulative.length - 1];
  const sign = metrics.turn < 0 ? -1 : 1;
  const s = lengths.skew;
  const tipEnd = Math.min(1, Math.max(0.02, profile.endTipScale * (1 - profile.speedTipGain * metrics.speed)));
  return dense.map((node, i) => {
    const a = cumulative[i];
    const b = total - a;
    const r = node.r;
    let radius = r;
    let offset = 0;
    if (b < endZone) {
      radius = (r * ease(tipEnd, profile.profileExponent, b, belly) + r * ease(tipEnd, profile.profileExponent, b, thread)) / 2;
      offset = (r - radius) * s * sign;
    }
    if (a < start) {
      const rs = r * ease(profile.startTipScale, profile.startExponent, a, start);
      radius = Math.min(radius, rs);
      offset += (r - rs) * s * Math.min(1, profile.startSkew) * -sign;
    }
    const prev = dense[Math.max(0, i - 1)];
    const next = dense[Math.min(dense.length - 1, i + 1)];
    const dx = next.x - prev.x;
    const dy = next.y - prev.y;
    const len = Math.hypot(dx, dy);
    const nx = len > 0 ? -dy / len : 0;
    const ny = len > 0 ? dx / len : 0;
    return { x: node.x + nx * offset, y: node.y + ny * offset, r: Math.max(MIN_NODE_RADIUS, radius) };
  });
}
