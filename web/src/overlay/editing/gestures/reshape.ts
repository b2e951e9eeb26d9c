// Reshaping the selection by one of its handles (Shift and Alt constrain it).
import type { ReshapeTool } from "../../../drawing/reshape/reshape";
import type { Gesture, GesturePoint } from "./gesture";

export class ReshapeGesture implements Gesture {
  readonly kind = "reshape";

  /** `reshape` has begun at the press. */
  constructor(private readonly reshape: ReshapeTool) {}

  running(): boolean {
    return this.reshape.active;
  }

  move(p: GesturePoint): void {
    this.reshape.updateReshape(p, p.shiftKey, p.altKey);
  }

  /** The web view may hold the last moves back: the release point is where the shape ends. */
  up(p: GesturePoint): void {
    this.move(p);
    this.reshape.endReshape();
  }

  /** A reshape that is not released is undone. */
  cancel(): void {
    this.reshape.cancelReshape();
  }
}
