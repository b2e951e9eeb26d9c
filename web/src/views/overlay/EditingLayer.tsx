import { useCallback, useEffect, useMemo, useState } from "preact/hooks";
import type { DrawingEngine, EngineState } from "../../drawing";
import { canvasCssCursor, type CursorConditions } from "../../overlay/cursor/cursorRules";
import { cssCursorOf, cursorShape, type CursorShape } from "../../overlay/cursor/cursorShapes";
import { EditingController } from "../../overlay/editing/editingController";
import type { OverlayController, OverlayView } from "../../overlay/overlayController";
import type { PointerInput } from "../../overlay/pointerInput";
import { TextBox } from "./TextBox";


/**
 * The editing tools on the overlay page: creates the editing controller (the overlay controller
 * mounts it with its own, events and all) and redraws when it changes.
 */
export function useOverlayEditing(engine: DrawingEngine, controller: OverlayController, input: PointerInput, captureActive: boolean) {
  const editing = useMemo(() => new EditingController(engine, controller, input), [engine, controller, input]);
  const [, setTick] = useState(0);
  const rerender = useCallback(() => setTick((n) => n + 1), []);
  useEffect(() => editing.subscribe(rerender), [editing, rerender]);
  useEffect(() => editing.text.subscribe(rerender), [editing, rerender]);

  editing.captureActive = captureActive;
  useEffect(() => {
    if (captureActive) editing.captureStarted();
  }, [captureActive, editing]);

  return editing;
}

/** The cursor conditions of the moment. */
function cursorConditions(editing: EditingController, view: OverlayView, state: EngineState, captureActive: boolean): CursorConditions {
  const v = editing.getView();
  const reshape = editing.reshape;
  const handle = reshape.handleId;
  const reshapeCursor = handle ? (handle === "rotate" || handle === "p0" || handle === "p1" ? "grabbing" : (v.hoverHandleCursor ?? "move")) : null;
  return {
    drawingMode: view.active,
    cursorAllowed: v.cursorAllowed,
    clickThrough: view.clickThrough,
    preserved: editing.overlay.mode === "preserved",
    textEditorOpen: editing.text.isOpen,
    captureActive: captureActive || view.captureInProgress,
    overToolbarPanel: editing.popup.overPanel,
    toolbarDragged: editing.popup.dragged,
    overPin: v.overPin,
    tool: state.currentTool,
    reshapeCursor,
    hoverHandleCursor: v.hoverHandleCursor,
    moveCursor: v.moveCursor,
  };
}

/** The canvas's cursor, and the tool's picture when that is what it shows (an X cursor, never painted by the page). */
export interface CanvasCursor {
  css: string;
  picture?: CursorShape;
}

export function canvasCursorOf(editing: EditingController, view: OverlayView, state: EngineState, captureActive: boolean): CanvasCursor {
  const v = editing.getView();
  const shape = cursorShape(state.currentTool, state.currentColor, v.penCursorStyle, v.crosshairStyle, state.lineWidths.eraser);
  const picture = shape ? cssCursorOf(shape) : undefined;
  const css = canvasCssCursor(cursorConditions(editing, view, state, captureActive), picture);
  return shape && css === picture ? { css, picture: shape } : { css };
}

/** The text editor. */
export function EditingLayer({ editing, view, captureActive }: { editing: EditingController; view: OverlayView; captureActive: boolean }) {
  const chromeHidden = captureActive || view.captureInProgress;
  const textState = editing.text.state;
  return (
    <>
      {view.active && textState && !chromeHidden && (
        <TextBox key={textState.key} state={textState} editing={editing.text} onContextMenu={(e) => editing.contextMenu(e)} />
      )}
    </>
  );
}
