// A pointer gesture of the editing layer as a small state: entered by a press, moved, ended by
// its release (up) or by a cancel. Idle is no gesture at all.
export interface GesturePoint {
  x: number;
  y: number;
  shiftKey: boolean;
  altKey: boolean;
}

export type GestureKind = "marquee" | "drag-move" | "reshape" | "right-erase";

export interface Gesture {
  readonly kind: GestureKind;
  /** False once the editor ended it on its own (a move that an undo dropped). */
  running(): boolean;
  move(p: GesturePoint): void;
  /** The release: the gesture completes where it was let go. */
  up(p: GesturePoint): void;
  /** Ended without a release; `dropMoves` also drops a move made so far. */
  cancel(dropMoves: boolean): void;
}

export function gesturePoint(e: { clientX: number; clientY: number; shiftKey?: boolean; altKey?: boolean }): GesturePoint {
  return { x: e.clientX, y: e.clientY, shiftKey: e.shiftKey === true, altKey: e.altKey === true };
}
