// The right-button eraser: a right press erases with the eraser until its release, then the tool
// before comes back. The pointer input draws the stroke; this gesture starts and ends it.
import type { DrawingEngine, ToolId } from "../../../drawing";
import { journal, journalAction } from "../../../diagnostics/journal";
import type { HeldPress } from "../../pointerInput";
import type { Gesture, GesturePoint } from "./gesture";

export class RightEraseGesture implements Gesture {
  readonly kind = "right-erase";
  readonly toolBefore: ToolId;
  readonly pointerId: number;
  private readonly pointerType: string;
  private readonly target: HTMLElement | null;

  /**
   * Enters once the layout has settled: the eraser takes the pointer, starts its stroke at the
   * press and erases along the moves made during the wait.
   */
  constructor(
    private readonly engine: DrawingEngine,
    { event: press, target, held, released }: HeldPress,
  ) {
    this.toolBefore = engine.tool;
    this.pointerId = press.pointerId;
    this.pointerType = press.pointerType || "mouse";
    this.target = released ? null : target;
    engine.setTool("eraser");
    try {
      this.target?.setPointerCapture(press.pointerId);
    } catch {
      // the release still arrives on the window
    }
    engine.startDraw({ x: press.clientX, y: press.clientY, pressure: press.pressure, timeStamp: press.timeStamp }, this.pointerType);
    if (held.length > 0) engine.drawBatch(held, false);
    journalAction("rmb erase start", { toolBefore: this.toolBefore });
  }

  running(): boolean {
    return true;
  }

  /** The release of this gesture's pointer (a leave does not end it). */
  isRelease(e: PointerEvent): boolean {
    return e.pointerId === this.pointerId && e.type !== "pointerleave";
  }

  move(): void {}

  /** An object eraser needs the release point to reach what lies under it. */
  up(p: GesturePoint): void {
    this.end(p);
  }

  cancel(): void {
    this.end(null);
  }

  private end(p: GesturePoint | null): void {
    try {
      this.target?.releasePointerCapture(this.pointerId);
    } catch {
      // already released
    }
    if (p && this.engine.getState().eraserMode === "object") this.engine.draw({ x: p.x, y: p.y });
    this.engine.endDraw();
    this.engine.setTool(this.toolBefore);
    journal("pointer", "stroke end", { pointerType: this.pointerType, button: 2, reason: "rmb-erase" });
  }
}
