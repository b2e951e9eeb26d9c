// Hit-test nodes of solid ink records, cached while the record's geometry and style stay the same.
import { RecordCache } from "../model/recordCache";
import type { DrawingAction, StrokePoint } from "../model/types";
import type { InkNode } from "./inkStyle";
import { inkNodesOf } from "./strokeNodes";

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
  private cache = new RecordCache<InkNode[]>();

  nodesOf(action: DrawingAction, taperOn: boolean): InkNode[] {
    return this.cache.get(action, cacheKey(action, taperOn), () => inkNodesOf(action, taperOn, false));
  }

  drop(action: DrawingAction): void {
    this.cache.drop(action);
  }

  clear(): void {
    this.cache.clear();
  }
}
