// Hit-test nodes of solid ink records, cached while the record's geometry and style stay the same.
import type { DrawingAction, StrokePoint } from "../model/types";
import type { InkNode } from "./inkStyle";
import { inkNodesOf } from "./strokeNodes";

interface Cached {
  points: StrokePoint[];
  key: string;
  nodes: InkNode[];
}

function pointKey(p: StrokePoint | undefined): string {
  return p ? `${p.x},${p.y},${p.pressure ?? ""}` : "";
}

function cacheKey(action: DrawingAction, taperOn: boolean): string {
  const pts = action.points;
  return [
    pts.length,
    pointKey(pts[0]),
    pointKey(pts[pts.length >> 1]),
    pointKey(pts[pts.length - 1]),
    action.lineWidth,
    action.pointerType,
    action.tool,
    action.dashStyle ?? "",
    taperOn,
    action.lockedLine === true,
  ].join("|");
}

export class HitNodeCache {
  private cache = new WeakMap<DrawingAction, Cached>();

  nodesOf(action: DrawingAction, taperOn: boolean): InkNode[] {
    const key = cacheKey(action, taperOn);
    const hit = this.cache.get(action);
    if (hit && hit.points === action.points && hit.key === key) return hit.nodes;
    const nodes = inkNodesOf(action, taperOn, false);
    this.cache.set(action, { points: action.points, key, nodes });
    return nodes;
  }

  drop(action: DrawingAction): void {
    this.cache.delete(action);
  }

  clear(): void {
    this.cache = new WeakMap();
  }
}
