// Following a window, the ink drawn on it goes with it when it moves; every other record keeps its
// place on the screen. A record counts as drawn while following when an edit made since the lock
// added it (a stroke, a shape, a text, a stamp, a paste): it keeps that mark through undo and redo,
// and loses it when following ends, when it is plain ink at its place on the screen. A drawing
// brought in whole while following (another page, a snapshot) was not drawn on the window.
import type { DrawingModel } from "../drawing/model/model";
import type { DrawingAction, UndoRecord } from "../drawing/model/types";
import type { StaysOnOverlay } from "./drawingShift";

export class FollowedInk {
  /** The undo records looked at since the lock; none while not following. */
  private seen: WeakSet<UndoRecord> | null = null;
  private drawnOnWindow = new WeakSet<DrawingAction>();

  constructor(private readonly model: DrawingModel) {}

  get following(): boolean {
    return this.seen !== null;
  }

  /** A window was locked: what the drawing holds now stays screen ink. */
  lock(): void {
    this.seen = new WeakSet();
    this.drawnOnWindow = new WeakSet();
    this.look();
  }

  /** Following ended (stopped, or the window was lost). */
  release(): void {
    this.seen = null;
    this.drawnOnWindow = new WeakSet();
  }

  /**
   * The followed window moved: which records go with it (they stay where they are on the overlay).
   * The edits made since the last look are read first, so what was just drawn counts; the answer
   * holds until the next edit. Nothing goes along while not following.
   */
  staysOnOverlay(): StaysOnOverlay {
    if (!this.seen) return () => false;
    this.look(true);
    return (record) => this.drawnOnWindow.has(record as DrawingAction);
  }

  private look(mark = false): void {
    const seen = this.seen;
    if (!seen) return;
    const visit = (records: readonly UndoRecord[]): void => {
      for (const record of records) {
        if (seen.has(record)) continue;
        seen.add(record);
        if (record.type === "clear") visit(record.prevUndoStack);
        if (!mark) continue;
        if (record.type === "add") this.drawnOnWindow.add(record.action);
        else if (record.type === "paste") for (const item of record.items) this.drawnOnWindow.add(item.action);
      }
    };
    visit(this.model.undoStack);
    visit(this.model.redoStack);
  }
}
