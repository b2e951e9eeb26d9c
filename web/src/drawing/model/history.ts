// Undo and redo of every kind of edit. Records refer to the very objects in the list, so an undo
// puts that object back, at its former paint position.
import { refreshBounds } from "./bounds";
import type { DrawingModel } from "./model";
import { applyGeometrySnapshot, applyWidthSnapshot } from "./snapshots";
import type { DrawingAction, MoveItem, UndoRecord } from "./types";

export interface HistoryHooks {
  /** The current tool: the selection follows undo and redo only with "select". */
  currentTool(): string;
  /** A record's cached paths (ink outline, hit nodes) are stale. */
  dropPaths(action: DrawingAction): void;
}

type Direction = "undo" | "redo";

function applyMoves(model: DrawingModel, hooks: HistoryHooks, items: MoveItem[], dir: Direction, reorder: boolean): void {
  const snap = (item: MoveItem) => (dir === "undo" ? item.from : item.to);
  for (const item of items) {
    applyGeometrySnapshot(item.action, snap(item));
    hooks.dropPaths(item.action);
  }
  if (!reorder) {
    for (const item of items) if (model.contains(item.action)) model.index.update(item.action);
    return;
  }
  const present = items.filter((item) => model.contains(item.action));
  for (const item of present) model.remove(item.action);
  for (const item of [...present].sort((a, b) => snap(a).index - snap(b).index)) model.insertAt(item.action, snap(item).index);
}

function inList(model: DrawingModel, records: DrawingAction[]): DrawingAction[] {
  return records.filter((a) => model.contains(a));
}

function followSelection(model: DrawingModel, record: UndoRecord, dir: Direction): void {
  let records: DrawingAction[] | undefined;
  switch (record.type) {
    case "selection":
      model.selection = inList(model, dir === "undo" ? record.before : record.after);
      return;
    case "drag":
    case "remove":
      records = [record.action];
      break;
    case "dragBatch":
    case "nudge":
    case "style":
    case "color":
    case "lineWidth":
      records = record.items.map((item) => item.action);
      break;
    case "removeBatch":
      records = record.removed.map((item) => item.action);
      break;
    default:
      return;
  }
  const present = inList(model, records);
  if (present.length > 0) model.selection = present;
}

function reverse(model: DrawingModel, hooks: HistoryHooks, record: UndoRecord, dir: Direction): void {
  const undo = dir === "undo";
  switch (record.type) {
    case "add":
      if (undo) model.remove(record.action);
      else model.append(record.action);
      return;
    case "remove":
      if (undo) model.insertAt(record.action, record.index);
      else model.remove(record.action);
      return;
    case "drag":
      applyMoves(model, hooks, [{ action: record.action, from: record.from, to: record.to }], dir, true);
      return;
    case "dragBatch":
      applyMoves(model, hooks, record.items, dir, true);
      return;
    case "nudge":
      applyMoves(model, hooks, record.items, dir, false);
      return;
    case "style":
      for (const item of record.items) {
        const value = undo ? item.before : item.after;
        if (value === undefined) delete item.action.dashStyle;
        else item.action.dashStyle = value;
        hooks.dropPaths(item.action);
      }
      return;
    case "color":
      for (const item of record.items) {
        const value = undo ? item.before : item.after;
        if (value !== undefined) item.action.color = value;
        hooks.dropPaths(item.action);
      }
      return;
    case "lineWidth":
      for (const item of record.items) {
        const snap = undo ? item.before : item.after;
        if (snap) applyWidthSnapshot(item.action, snap);
        refreshBounds(item.action);
        hooks.dropPaths(item.action);
        if (model.contains(item.action)) model.index.update(item.action);
      }
      return;
    case "erase":
      for (const target of record.targets) {
        const list = undo ? target.before : target.after;
        if (list === undefined) delete target.action.attachedErasers;
        else target.action.attachedErasers = [...list];
        hooks.dropPaths(target.action);
      }
      return;
    case "removeBatch": {
      const sorted = [...record.removed].sort((a, b) => (undo ? a.index - b.index : b.index - a.index));
      for (const item of sorted) {
        if (undo) model.actions.splice(Math.min(item.index, model.actions.length), 0, item.action);
        else {
          const at = model.actions.lastIndexOf(item.action);
          if (at >= 0) model.actions.splice(at, 1);
          model.deselect(item.action);
        }
      }
      model.orderChanged();
      model.index.markRebuild();
      return;
    }
    case "paste":
      if (undo) {
        for (const item of [...record.items].sort((a, b) => b.index - a.index)) model.remove(item.action);
      } else {
        for (const item of [...record.items].sort((a, b) => a.index - b.index)) model.insertAt(item.action, item.index);
        model.selection = record.items.map((item) => item.action);
      }
      return;
    case "clear":
      if (undo) {
        model.actions = [...record.actions, ...model.actions];
        model.undoStack = [...record.prevUndoStack, ...model.undoStack];
        model.index.markRebuild();
      } else {
        record.actions = [...model.actions];
        record.prevUndoStack = [...model.undoStack];
        model.actions = [];
        model.undoStack = [];
        model.index.reset();
        model.selection = [];
      }
      model.orderChanged();
      return;
    case "selection":
      return;
  }
}

function step(model: DrawingModel, hooks: HistoryHooks, dir: Direction): UndoRecord | undefined {
  const from = dir === "undo" ? model.undoStack : model.redoStack;
  const record = from.pop();
  if (!record) return undefined;
  model.orderChanged();
  model.lastNudgeTime = undefined;
  reverse(model, hooks, record, dir);
  if (hooks.currentTool() === "select") followSelection(model, record, dir);
  // Undoing a clear replaces the undo stack, so it is read again.
  (dir === "undo" ? model.redoStack : model.undoStack).push(record);
  model.historyVersion++;
  return record;
}

/** Reverses the newest edit; returns it, or none when there was nothing to undo. */
export function undo(model: DrawingModel, hooks: HistoryHooks): UndoRecord | undefined {
  return step(model, hooks, "undo");
}

/** Applies the newest undone edit again; returns it, or none when there was nothing to redo. */
export function redo(model: DrawingModel, hooks: HistoryHooks): UndoRecord | undefined {
  return step(model, hooks, "redo");
}
