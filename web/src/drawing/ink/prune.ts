import type { InkNode } from "./inkStyle";
import { INK_STYLE } from "./inkStyle";

function heading(a: InkNode, b: InkNode): number | undefined {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  if (dx === 0 && dy === 0) return undefined;
  const deg = (Math.atan2(dy, dx) * 180) / Math.PI;
  return deg < 0 ? deg + 360 : deg;
}

/**
 * Drops nodes that continue in the heading of the last kept one; turns keep the node before them
 * as well, and the first two and last two nodes always stay.
 */
export function pruneNodes(nodes: readonly InkNode[]): InkNode[] {
  const n = nodes.length;
  if (n <= 4) return nodes.slice();
  const keep = new Array<boolean>(n).fill(false);
  keep[0] = keep[1] = keep[n - 2] = keep[n - 1] = true;
  let lastHeading = heading(nodes[0], nodes[1]);
  let previousWasTurn = false;
  for (let i = 2; i < n - 2; i++) {
    const h = heading(nodes[i - 1], nodes[i]);
    const threshold = nodes[i].r * 2 > 40 ? 20 : INK_STYLE.pruneAngleDeg;
    let turn = false;
    if (h !== undefined) {
      if (lastHeading === undefined) turn = true;
      else {
        const diff = Math.abs(h - lastHeading);
        turn = diff > threshold && diff < 360 - threshold;
      }
    }
    if (turn) {
      if (!previousWasTurn && i - 1 >= 2) keep[i - 1] = true;
      keep[i] = true;
      lastHeading = h;
    }
    previousWasTurn = turn;
  }
  return nodes.filter((_, i) => keep[i]);
}
