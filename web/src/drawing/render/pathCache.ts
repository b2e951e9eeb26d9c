// Built paths of committed records, kept until the record's geometry or style changes.
import type { PathSink } from "../ink/outline";
import { RecordCache } from "../model/recordCache";
import type { DrawingAction } from "../model/types";

function keyOf(action: DrawingAction, taperOn: boolean): string {
  const pts = action.points;
  const first = pts[0];
  const last = pts[pts.length - 1];
  return `${pts.length}|${first?.x},${first?.y}|${last?.x},${last?.y}|${action.lineWidth}|${action.dashStyle ?? ""}|${taperOn}|${action.lockedLine === true}|${action.pointerType}`;
}

export class PathCache {
  private cache = new RecordCache<PathSink>();

  /** The cached path of a committed record (one with `bbox`), built by `build` when missing. */
  get(action: DrawingAction, taperOn: boolean, build: () => PathSink): PathSink {
    return action.bbox ? this.cache.get(action, keyOf(action, taperOn), build) : build();
  }

  drop(action: DrawingAction): void {
    this.cache.drop(action);
  }

  clear(): void {
    this.cache.clear();
  }
}
