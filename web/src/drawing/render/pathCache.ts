// Built paths of committed records, kept until the record's geometry or style changes.
import type { PathSink } from "../ink/outline";
import type { DrawingAction, StrokePoint } from "../model/types";

interface Entry {
  points: StrokePoint[];
  key: string;
  path: PathSink;
}

function keyOf(action: DrawingAction, taperOn: boolean): string {
  const pts = action.points;
  const first = pts[0];
  const last = pts[pts.length - 1];
  return `${pts.length}|${first?.x},${first?.y}|${last?.x},${last?.y}|${action.lineWidth}|${action.dashStyle ?? ""}|${taperOn}|${action.lockedLine === true}|${action.pointerType}`;
}

export class PathCache {
  private entries = new WeakMap<DrawingAction, Entry>();

  /** The cached path of a committed record (one with `bbox`), built by `build` when missing. */
  get(action: DrawingAction, taperOn: boolean, build: () => PathSink): PathSink {
    if (!action.bbox) return build();
    const key = keyOf(action, taperOn);
    const entry = this.entries.get(action);
    if (entry && entry.points === action.points && entry.key === key) return entry.path;
    const path = build();
    this.entries.set(action, { points: action.points, key, path });
    return path;
  }

  drop(action: DrawingAction): void {
    this.entries.delete(action);
  }

  clear(): void {
    this.entries = new WeakMap();
  }
}
