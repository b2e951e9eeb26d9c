// The editing layer's running gestures: one of the left button (marquee, drag-move, reshape) and
// the right-button eraser, each idle when null.
import type { DrawingEditor, DrawingEngine, InputSample } from "../../../drawing";
import type { HeldPress } from "../../pointerInput";
import { DragMoveGesture } from "./dragMove";
import { gesturePoint, type Gesture, type GestureKind } from "./gesture";
import { RightEraseGesture } from "./rightErase";
import { selectPress } from "./selectPress";

export interface GestureHost {
  /** The right-button eraser may start: drawing input, no text editor open. */
  mayErase(): boolean;
  /** Before the eraser takes the pointer (the pop-up closes). */
  erasing(): void;
  /** A gesture started or ended. */
  changed(): void;
  /** A left gesture ended: the toolbar's state follows. */
  ended(): void;
}

export class EditingGestures {
  private left: Gesture | null = null;
  private right: RightEraseGesture | null = null;

  constructor(
    private readonly engine: DrawingEngine,
    private readonly editor: DrawingEditor,
    private readonly host: GestureHost,
  ) {}

  /** The running left gesture's kind, or "idle". */
  get kind(): GestureKind | "idle" {
    return this.running()?.kind ?? "idle";
  }

  get rightErasing(): boolean {
    return this.right !== null;
  }

  private running(): Gesture | null {
    if (this.left && !this.left.running()) this.left = null;
    return this.left;
  }

  selectPress(p: InputSample, shift: boolean): void {
    this.left = selectPress(this.engine, this.editor, p, shift);
  }

  /** A drawing tool's press on the hovered record moves it (the drag mode setting). */
  dragHovered(p: InputSample): void {
    const hovered = this.engine.hover;
    if (!hovered) return;
    this.editor.selection.beginDrag(hovered);
    this.left = new DragMoveGesture(this.editor.selection, { x: p.x, y: p.y });
  }

  /** A move of the pointer; true when a left gesture took it. */
  move(e: PointerEvent): boolean {
    if (this.right) return false;
    const g = this.running();
    if (!g) return false;
    g.move(gesturePoint(e));
    return true;
  }

  /** Re-applies a running reshape at `p` when Shift or Alt changed. */
  remodify(p: { x: number; y: number }, keys: { shiftKey: boolean; altKey: boolean }): void {
    const g = this.running();
    if (g?.kind === "reshape") g.move({ x: p.x, y: p.y, shiftKey: keys.shiftKey, altKey: keys.altKey });
  }

  /**
   * Ends the left gesture: at its release with `e`; without one (a general cancel) moves are
   * kept, reshapes undone and marquees dropped; `dropMoves` drops moves too. True when one ran.
   */
  end(e: PointerEvent | null, dropMoves = false): boolean {
    const g = this.running();
    if (!g) return false;
    this.left = null;
    if (e) g.up(gesturePoint(e));
    else g.cancel(dropMoves);
    this.host.changed();
    this.host.ended();
    return true;
  }

  /** A right press, once the layout has settled; one released meanwhile still erases along its moves. */
  rightPress(press: HeldPress): void {
    if (!this.host.mayErase() || this.right) return;
    this.end(null, true);
    this.host.erasing();
    this.right = new RightEraseGesture(this.engine, press);
    this.host.changed();
    if (press.released) this.cancelRightErase();
  }

  /** The release of the eraser's pointer; true when it was. */
  rightRelease(e: PointerEvent): boolean {
    const r = this.right;
    if (!r || !r.isRelease(e)) return false;
    this.right = null;
    r.up(gesturePoint(e));
    this.host.changed();
    return true;
  }

  /** Ends the eraser without a release: the stroke ends and the tool before comes back. */
  cancelRightErase(): void {
    const r = this.right;
    if (!r) return;
    this.right = null;
    r.cancel();
    this.host.changed();
  }
}
