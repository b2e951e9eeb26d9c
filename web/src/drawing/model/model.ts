// The drawing's state: the action list in paint order, the undo and redo stacks, the selection,
// and the spatial index kept in step with the list.
import { SpatialIndex } from "../hit/spatialIndex";
import type { DrawingAction, UndoRecord } from "./types";

export class DrawingModel {
  actions: DrawingAction[] = [];
  undoStack: UndoRecord[] = [];
  redoStack: UndoRecord[] = [];
  selection: DrawingAction[] = [];
  readonly index = new SpatialIndex();
  /** Increases with every change of the list or the stacks. */
  historyVersion = 0;
  /** When the newest "nudge" record was made or extended; forgotten by undo and redo. */
  lastNudgeTime: number | undefined;
  private positions = new Map<DrawingAction, number>();
  private positionsStale = true;

  /** The list position of a record, or -1 when it is not in the list. */
  positionOf(action: DrawingAction): number {
    if (this.positionsStale) {
      this.positions.clear();
      this.actions.forEach((a, i) => this.positions.set(a, i));
      this.positionsStale = false;
    }
    return this.positions.get(action) ?? -1;
  }

  contains(action: DrawingAction): boolean {
    return this.positionOf(action) >= 0;
  }

  /** The list order changed. */
  orderChanged(): void {
    this.positionsStale = true;
  }

  append(action: DrawingAction): void {
    this.actions.push(action);
    this.index.add(action);
    this.orderChanged();
  }

  insertAt(action: DrawingAction, position: number): void {
    this.actions.splice(Math.max(0, Math.min(position, this.actions.length)), 0, action);
    this.index.add(action);
    this.orderChanged();
  }

  /** Takes a record out of the list, the index and the selection; the position it had, or -1. */
  remove(action: DrawingAction): number {
    const at = this.actions.lastIndexOf(action);
    if (at < 0) return -1;
    this.actions.splice(at, 1);
    this.index.remove(action);
    this.deselect(action);
    this.orderChanged();
    return at;
  }

  /** Moves a record to `position` (clamped), keeping it indexed. */
  moveTo(action: DrawingAction, position: number): void {
    const at = this.actions.lastIndexOf(action);
    if (at >= 0) this.actions.splice(at, 1);
    this.actions.splice(Math.max(0, Math.min(position, this.actions.length)), 0, action);
    this.index.update(action);
    this.orderChanged();
  }

  deselect(action: DrawingAction): void {
    const i = this.selection.indexOf(action);
    if (i >= 0) this.selection.splice(i, 1);
  }

  /** Pushes an edit: redo is emptied. */
  pushUndo(record: UndoRecord): void {
    this.undoStack.push(record);
    this.redoStack.length = 0;
    this.historyVersion++;
  }

  /** Empties everything but the engine clipboard (kept by the engine). */
  reset(): void {
    this.actions = [];
    this.undoStack = [];
    this.redoStack = [];
    this.selection = [];
    this.index.reset();
    this.lastNudgeTime = undefined;
    this.orderChanged();
    this.historyVersion++;
  }
}
