// The drawing moved as a whole when the overlay window moves on the screen (a followed window
// locked or let go, another monitor), so that the ink keeps its place on the screen. Every record
// the page holds moves: the list, the undo and redo stacks (their snapshots too), the selection,
// the copies kept for pasting and the other pages.
import { actionsToJSON, parseActionsJSON, type DrawingEngine } from "../drawing";

type Box = Record<string, number>;

/** The numeric members of each cached box that are x and y coordinates. */
const BOX_AXES: Record<string, { x: readonly string[]; y: readonly string[] }> = {
  bbox: { x: ["x1", "x2"], y: ["y1", "y2"] },
  rectHit: { x: ["x0", "x1"], y: ["y0", "y1"] },
  ellipseHit: { x: ["cx"], y: ["cy"] },
};

/**
 * Moves every point and cached box reachable from `roots` by (dx, dy). Points lists and boxes are
 * replaced by moved copies (one copy per list, so what shared a list still does, and caches keyed
 * by a record's points list build anew); records and the other objects keep their identity.
 */
function shiftGraph(roots: readonly unknown[], dx: number, dy: number): void {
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
  const visit = (value: unknown): void => {
    if (!value || typeof value !== "object" || seen.has(value)) return;
    seen.add(value);
    if (Array.isArray(value)) {
      for (const item of value) visit(item);
      return;
    }
    const record = value as Record<string, unknown>;
    for (const key of Object.keys(record)) {
      const member = record[key];
      if (key === "points" && Array.isArray(member)) record[key] = movedList(member);
      else if (key in BOX_AXES && member && typeof member === "object") record[key] = movedBox(member as Box, BOX_AXES[key]);
      else visit(member);
    }
  };
  for (const root of roots) visit(root);
}

/** The JSON form of a page's drawing, moved; as it stands when it holds no record. */
export function shiftActionsJSON(text: string, dx: number, dy: number): string {
  const actions = text ? parseActionsJSON(text) : null;
  if (!actions || actions.length === 0) return text;
  shiftGraph([actions], dx, dy);
  return actionsToJSON(actions);
}

/** Moves the live drawing by (dx, dy) CSS pixels and paints it anew. */
export function shiftDrawing(engine: DrawingEngine, dx: number, dy: number): void {
  if (!Number.isFinite(dx) || !Number.isFinite(dy) || (dx === 0 && dy === 0)) return;
  const model = engine.model;
  shiftGraph([model.actions, model.undoStack, model.redoStack, model.selection, engine.clipboard], dx, dy);
  model.index.markRebuild();
  engine.redrawAll();
  engine.notify();
}
