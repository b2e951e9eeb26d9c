// Moving records with the pointer: the select tool's drag, or a drawing tool's press on a hovered
// record when the drag mode allows it.
import { journal } from "../../../diagnostics/journal";
import type { SelectionTool } from "../../../drawing/selection/selection";
import type { Gesture, GesturePoint } from "./gesture";

export class DragMoveGesture implements Gesture {
  readonly kind = "drag-move";

  /** `sel` has begun the drag; the offset counts from the press. */
  constructor(
    private readonly sel: SelectionTool,
    private readonly press: { x: number; y: number },
  ) {}

  running(): boolean {
    return this.sel.dragging;
  }

  move(p: GesturePoint): void {
    this.sel.updateDragOffset(p.x - this.press.x, p.y - this.press.y);
  }

  /** The web view may hold the last moves back: the release point is where the records land. */
  up(p: GesturePoint): void {
    this.move(p);
    const { x: dx, y: dy } = this.sel.dragOffset;
    const records = this.sel.draggedRecords.length;
    this.sel.endDrag();
    if (dx !== 0 || dy !== 0) journal("pointer", "selection moved", { records, dx, dy });
  }

  /** A general cancel keeps the move; `dropMoves` puts the records back. */
  cancel(dropMoves: boolean): void {
    if (dropMoves) this.sel.cancelDrag();
    else this.sel.endDrag();
  }
}
