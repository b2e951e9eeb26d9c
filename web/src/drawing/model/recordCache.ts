// Values built from a record (ink outlines, hit-test nodes), kept while the record's points list
// and a key of what else they depend on stay the same.
import type { DrawingAction, StrokePoint } from "./types";

interface Entry<T> {
  points: StrokePoint[];
  key: string;
  value: T;
}

export class RecordCache<T> {
  private entries = new WeakMap<DrawingAction, Entry<T>>();

  get(action: DrawingAction, key: string, build: () => T): T {
    const entry = this.entries.get(action);
    if (entry && entry.points === action.points && entry.key === key) return entry.value;
    const value = build();
    this.entries.set(action, { points: action.points, key, value });
    return value;
  }

  drop(action: DrawingAction): void {
    this.entries.delete(action);
  }

  clear(): void {
    this.entries = new WeakMap();
  }
}
