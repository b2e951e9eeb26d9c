// The drawing moved when the overlay window moves on the screen (a followed window locked, moved
// or let go, another monitor), so that the ink keeps its place on the screen. Every record the page
// holds moves: the list, the undo and redo stacks (their snapshots too), the selection, the copies
// kept for pasting and the other pages; only a record that stays on the overlay (drawn on a
// followed window that moved) does not.
import { actionsToJSON, parseActionsJSON, type DrawingEngine } from "../drawing";

type Box = Record<string, number>;

/** The numeric members of each cached box that are x and y coordinates. */
const BOX_AXES: Record<string, { x: readonly string[]; y: readonly string[] }> = {
  bbox: { x: ["x1", "x2"], y: ["y1", "y2"] },
  rectHit: { x: ["x0", "x1"], y: ["y0", "y1"] },
  ellipseHit: { x: ["cx"], y: ["cy"] },
};

/** Whether a record stays where it is on the overlay; by default none does. */
export type StaysOnOverlay = (record: object) => boolean;

/** Whether a value is a drawing record (it has a tool and points). */
function isRecord(value: unknown): boolean {
  if (!value || typeof value !== "object") return false;
  const { tool, points } = value as { tool?: unknown; points?: unknown };
  return typeof tool === "string" && Array.isArray(points);
}

/** The record an object is or keeps geometry for (an undo record's, a move's), if any. */
function ownerOf(value: Record<string, unknown>): object | null {
  if (isRecord(value)) return value;
  return isRecord(value.action) ? (value.action as object) : null;
}

/**
 * Moves every point and cached box reachable from `roots` by (dx, dy). Points lists and boxes are
 * replaced by moved copies (one copy per list, so what shared a list still does, and caches keyed
 * by a record's points list build anew); records and the other objects keep their identity. A
 * record that `stays` is left whole, with what belongs to it elsewhere (the geometry an undo record
 * keeps for it, the erasers attached to it).
 */
function shiftGraph(roots: readonly unknown[], dx: number, dy: number, stays: StaysOnOverlay = () => false): void {
  const seen = new Set<object>();
  const lists = new Map<unknown[], unknown[]>();
  const boxes = new Map<Box, Box>();
  const movedList = (list: unknown[]): unknown[] => {
    let copy = lists.get(list);
    if (!copy) {
      copy = list.map((p) => (p && typeof p === "object" ? { ...p, x: (p as Box).x + dx, y: (p as Box).y + dy } : p));
      lists.set(list, copy);
    }
    return copy;
  };
  const movedBox = (box: Box, axes: { x: readonly string[]; y: readonly string[] }): Box => {
    let copy = boxes.get(box);
    if (!copy) {
      copy = { ...box };
      for (const k of axes.x) copy[k] += dx;
      for (const k of axes.y) copy[k] += dy;
      boxes.set(box, copy);
    }
    return copy;
  };
  // `owned`: inside a record (or what an undo record keeps for one) already found to move.
  const visit = (value: unknown, owned: boolean): void => {
    if (!value || typeof value !== "object" || seen.has(value)) return;
    seen.add(value);
    if (Array.isArray(value)) {
      for (const item of value) visit(item, owned);
      return;
    }
    const record = value as Record<string, unknown>;
    if (!owned) {
      const owner = ownerOf(record);
      if (owner) {
        if (stays(owner)) return;
        owned = true;
      }
    }
    for (const key of Object.keys(record)) {
      const member = record[key];
      if (key === "points" && Array.isArray(member)) record[key] = movedList(member);
      else if (key in BOX_AXES && member && typeof member === "object") record[key] = movedBox(member as Box, BOX_AXES[key]);
      else visit(member, owned);
    }
  };
  for (const root of roots) visit(root, false);
}

/** The JSON form of a page's drawing, moved; as it stands when it holds no record. */
export function shiftActionsJSON(text: string, dx: number, dy: number): string {
  const actions = text ? parseActionsJSON(text) : null;
  if (!actions || actions.length === 0) return text;
  shiftGraph([actions], dx, dy);
  return actionsToJSON(actions);
}

/** Moves the live drawing by (dx, dy) CSS pixels, but for the records that stay, and paints it anew. */
export function shiftDrawing(engine: DrawingEngine, dx: number, dy: number, stays?: StaysOnOverlay): void {
  if (!Number.isFinite(dx) || !Number.isFinite(dy) || (dx === 0 && dy === 0)) return;
  const model = engine.model;
  shiftGraph([model.actions, model.undoStack, model.redoStack, model.selection, engine.clipboard], dx, dy, stays);
  model.index.markRebuild();
  engine.redrawAll();
  engine.notify();
}
