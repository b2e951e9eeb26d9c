// What lies under the resting pointer: the record it would move and, with the select tool, the
// handle or selection it is over; and from that, whether the canvas shows the move cursor.
import type { DrawingAction, DrawingEditor, DrawingEngine, Handle } from "../../drawing";
import { isDragEnabled, type DragMode } from "../../config/settingsValues";
import type { EditingGestures } from "./gestures/editingGestures";

export interface HoverHost {
  readonly gestures: EditingGestures;
  /** Hover is tracked only while drawing input is on and no text editor is open. */
  tracking(): boolean;
  changed(): void;
}

export class HoverTracker {
  dragMode: DragMode = "off";
  ctrlHeld = false;
  hoverHandle: Handle | null = null;
  overSelection = false;
  private frame: number | null = null;
  private lastMove: PointerEvent | null = null;

  constructor(
    private readonly engine: DrawingEngine,
    private readonly editor: DrawingEditor,
    private readonly host: HoverHost,
  ) {}

  /** A drawing tool's press on a hovered record moves it instead (the drag mode setting). */
  dragToMove(ctrlKey: boolean): boolean {
    return this.engine.hover !== null && (this.dragMode === "hover" || (this.dragMode === "modifier" && ctrlKey));
  }

  /** Hover follows the pointer once a frame. */
  schedule(e: PointerEvent): void {
    this.lastMove = e;
    if (this.frame !== null) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = null;
      const ev = this.lastMove;
      if (ev) this.update({ x: ev.clientX, y: ev.clientY });
    });
  }

  update(p: { x: number; y: number }): void {
    const tool = this.engine.tool;
    const enabled = this.host.tracking() && (isDragEnabled(this.dragMode) || tool === "select");
    const { selection: sel, reshape } = this.editor;
    let hover: DrawingAction | null = null;
    let handle: Handle | null = null;
    let over = false;
    if (enabled) {
      hover = this.engine.findActionAt(p)?.action ?? null;
      if (tool === "select") {
        handle = (sel.selectedInList().length > 1 ? reshape.findGroupReshapeHandleAt(p) : reshape.findReshapeHandleAt(p)) ?? null;
        if (!handle) over = this.editor.overSelection(p);
      }
    }
    sel.setSelectionHover(hover);
    const changed = handle?.cursor !== this.hoverHandle?.cursor || over !== this.overSelection;
    this.hoverHandle = handle;
    this.overSelection = over;
    if (changed || hover !== null) this.host.changed();
  }

  moveCursorApplies(): boolean {
    const tool = this.engine.tool;
    const sel = this.editor.selection;
    if (this.hoverHandle || this.editor.reshape.active) return false;
    const drawing = this.engine.activeStroke !== null;
    if (tool === "select") return sel.dragging || this.overSelection || (this.engine.hover !== null && !drawing && this.host.gestures.kind !== "marquee");
    if (!isDragEnabled(this.dragMode)) return false;
    return sel.dragging || ((this.dragMode === "hover" || this.ctrlHeld) && this.engine.hover !== null && !drawing);
  }

  dispose(): void {
    if (this.frame !== null) cancelAnimationFrame(this.frame);
    this.frame = null;
  }
}
