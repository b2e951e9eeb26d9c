// A uniform grid over the records' bounds, so point and eraser queries look at a few cells
// instead of the whole list. Candidates are returned unordered; callers order them by paint order.
import type { Bounds, DrawingAction } from "../model/types";

export const CELL_SIZE = 192;
/** A record spanning more cells than this is kept in the unindexed list. */
export const MAX_CELLS_PER_RECORD = 64;
// Cell coordinates beyond this (about 200 million px) are not given a cell.
const CELL_LIMIT = 1 << 20;
const SPAN = CELL_LIMIT * 2 + 1;

interface Entry {
  /** Cell keys, or none when the record is in the unindexed list. */
  cells: number[] | null;
}

function cellRange(b: Bounds): { c0: number; c1: number; r0: number; r1: number } {
  return {
    c0: Math.floor(b.x1 / CELL_SIZE),
    c1: Math.floor(b.x2 / CELL_SIZE),
    r0: Math.floor(b.y1 / CELL_SIZE),
    r1: Math.floor(b.y2 / CELL_SIZE),
  };
}

function key(col: number, row: number): number {
  return (col + CELL_LIMIT) * SPAN + (row + CELL_LIMIT);
}

function inLimits(r: ReturnType<typeof cellRange>): boolean {
  return [r.c0, r.c1, r.r0, r.r1].every((v) => Number.isFinite(v) && Math.abs(v) <= CELL_LIMIT);
}

export class SpatialIndex {
  private cells = new Map<number, DrawingAction[]>();
  private unindexed: DrawingAction[] = [];
  private entries = new WeakMap<DrawingAction, Entry>();
  private needsRebuild = false;
  private widest = 0;

  /** The next query re-indexes the whole list; until then maintenance calls do nothing. */
  markRebuild(): void {
    this.needsRebuild = true;
  }

  get rebuildPending(): boolean {
    return this.needsRebuild;
  }

  /** Empties the grid and indexes `actions` when a rebuild was asked for. */
  ensure(actions: readonly DrawingAction[]): void {
    if (!this.needsRebuild) return;
    this.reset();
    this.needsRebuild = false;
    for (const action of actions) this.insert(action);
  }

  reset(): void {
    this.cells.clear();
    this.unindexed = [];
    this.entries = new WeakMap();
    this.needsRebuild = false;
    this.widest = 0;
  }

  /**
   * The widest line of any record indexed since the last reset (it never shrinks until then):
   * what a record paints past its bounds grows with its width, so a box query grows by it.
   */
  get widestLine(): number {
    return this.widest;
  }

  add(action: DrawingAction): void {
    if (this.needsRebuild) return;
    this.remove(action);
    this.insert(action);
  }

  remove(action: DrawingAction): void {
    if (this.needsRebuild) return;
    const entry = this.entries.get(action);
    if (!entry) return;
    this.entries.delete(action);
    if (entry.cells === null) {
      dropFrom(this.unindexed, action);
      return;
    }
    for (const k of entry.cells) {
      const list = this.cells.get(k);
      if (!list) continue;
      dropFrom(list, action);
      if (list.length === 0) this.cells.delete(k);
    }
  }

  /** After a record's bounds changed. */
  update(action: DrawingAction): void {
    this.add(action);
  }

  has(action: DrawingAction): boolean {
    return this.entries.has(action);
  }

  /** Every record whose cells overlap `area`, plus the unindexed ones (a record may come twice). */
  candidates(area: Bounds): DrawingAction[] {
    const r = cellRange(area);
    const out = this.unindexed.slice();
    if (inLimits(r)) {
      for (let c = r.c0; c <= r.c1; c++) {
        for (let row = r.r0; row <= r.r1; row++) {
          const list = this.cells.get(key(c, row));
          if (list) for (const a of list) out.push(a);
        }
      }
    }
    return out;
  }

  /**
   * Whether `test` holds for any record whose cells overlap `area` or that is unindexed; stops at
   * the first, and makes no list of them (a question asked in a key's handler).
   */
  anyNear(area: Bounds, test: (action: DrawingAction) => boolean): boolean {
    for (const a of this.unindexed) if (test(a)) return true;
    const r = cellRange(area);
    if (!inLimits(r)) return false;
    for (let c = r.c0; c <= r.c1; c++) {
      for (let row = r.r0; row <= r.r1; row++) {
        const list = this.cells.get(key(c, row));
        if (list) for (const a of list) if (test(a)) return true;
      }
    }
    return false;
  }

  private insert(action: DrawingAction): void {
    if (action.lineWidth > this.widest) this.widest = action.lineWidth;
    const b = action.bbox;
    const r = b && cellRange(b);
    if (!r || !inLimits(r) || (r.c1 - r.c0 + 1) * (r.r1 - r.r0 + 1) > MAX_CELLS_PER_RECORD) {
      this.unindexed.push(action);
      this.entries.set(action, { cells: null });
      return;
    }
    const keys: number[] = [];
    for (let c = r.c0; c <= r.c1; c++) {
      for (let row = r.r0; row <= r.r1; row++) {
        const k = key(c, row);
        keys.push(k);
        const list = this.cells.get(k);
        if (list) list.push(action);
        else this.cells.set(k, [action]);
      }
    }
    this.entries.set(action, { cells: keys });
  }
}

function dropFrom(list: DrawingAction[], action: DrawingAction): void {
  const i = list.lastIndexOf(action);
  if (i >= 0) list.splice(i, 1);
}
