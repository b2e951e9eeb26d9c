// Selecting by dragging a rectangle over the canvas (Shift adds to the selection).
import type { DrawingAction, DrawingEngine, InputSample } from "../../../drawing";
import type { SelectionTool } from "../../../drawing/selection/selection";
import { PRESS_MOVE_PX } from "../../pointerInput";
import type { Gesture, GesturePoint } from "./gesture";

export class MarqueeGesture implements Gesture {
  readonly kind = "marquee";
  private readonly start: { x: number; y: number };

  constructor(
    private readonly engine: DrawingEngine,
    private readonly sel: SelectionTool,
    p: InputSample,
    private readonly additive: boolean,
    private readonly before: DrawingAction[],
  ) {
    this.start = { x: p.x, y: p.y };
    sel.setMarqueeRect({ x1: p.x, y1: p.y, x2: p.x, y2: p.y });
  }

  running(): boolean {
    return true;
  }

  move(p: GesturePoint): void {
    this.sel.setMarqueeRect({ x1: this.start.x, y1: this.start.y, x2: p.x, y2: p.y });
  }

  /** A marquee shorter than a click selects nothing: without Shift it is a click on empty canvas. */
  up(p: GesturePoint): void {
    const { sel, start, before } = this;
    sel.setMarqueeRect(null);
    if (Math.hypot(p.x - start.x, p.y - start.y) < PRESS_MOVE_PX) {
      if (!this.additive) sel.pushSelectionUndo(before);
      return;
    }
    const found = this.engine.findActionsInRect({ x1: start.x, y1: start.y, x2: p.x, y2: p.y });
    sel.setSelection(this.additive ? [...before, ...found.filter((a) => !before.includes(a))] : found);
    sel.pushSelectionUndo(before);
  }

  cancel(): void {
    this.sel.setMarqueeRect(null);
  }
}
