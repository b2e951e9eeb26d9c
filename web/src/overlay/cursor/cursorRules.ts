// When the overlay shows its own cursor, and which CSS cursor the canvas takes otherwise.
import { isDragEnabled } from "../../config/settingsValues";
import { OWN_CURSOR_TOOLS, type ToolId } from "../../drawing";

export interface CursorConditions {
  drawingMode: boolean;
  /** Cleared while drawing mode starts up, set once the pointer is seeded. */
  cursorAllowed: boolean;
  clickThrough: boolean;
  preserved: boolean;
  textEditorOpen: boolean;
  captureActive: boolean;
  overToolbarPanel: boolean;
  toolbarDragged: boolean;
  overPin: boolean;
  tool: ToolId;
  /** A reshape runs: the handle's cursor (and whether it is being dragged). */
  reshapeCursor: string | null;
  /** A handle is under the pointer: its cursor. */
  hoverHandleCursor: string | null;
  moveCursor: boolean;
}

export interface MoveCursorConditions {
  tool: ToolId;
  handleHovered: boolean;
  reshaping: boolean;
  dragging: boolean;
  overSelection: boolean;
  recordHovered: boolean;
  drawing: boolean;
  marquee: boolean;
  dragMode: "off" | "hover" | "modifier";
  ctrlHeld: boolean;
}

export function moveCursorApplies(c: MoveCursorConditions): boolean {
  if (c.handleHovered || c.reshaping) return false;
  if (c.tool === "select") return c.dragging || c.overSelection || (c.recordHovered && !c.drawing && !c.marquee);
  if (!isDragEnabled(c.dragMode)) return false;
  return c.dragging || ((c.dragMode === "hover" || c.ctrlHeld) && c.recordHovered && !c.drawing);
}

export function customCursorVisible(c: CursorConditions): boolean {
  return (
    c.drawingMode &&
    c.cursorAllowed &&
    !c.clickThrough &&
    !c.textEditorOpen &&
    !c.captureActive &&
    !c.overToolbarPanel &&
    !c.toolbarDragged &&
    !c.moveCursor &&
    OWN_CURSOR_TOOLS.has(c.tool) &&
    !c.overPin
  );
}

/** The canvas's CSS cursor; `custom` is the tool's own picture as a CSS cursor, when it has one. */
export function canvasCssCursor(c: CursorConditions, custom = "none"): string {
  if (c.clickThrough || c.preserved) return "default";
  if (c.reshapeCursor) return c.reshapeCursor;
  if (c.hoverHandleCursor) return c.hoverHandleCursor;
  if (c.moveCursor) return "move";
  if (c.tool === "text") return "text";
  if (c.tool === "stamp") return "crosshair";
  if (c.tool === "select") return "default";
  if (customCursorVisible(c)) return custom;
  return "default";
}
