import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import { NATIVE_DOM_EVENTS, NATIVE_EVENTS } from "../../bridge";
import type { DrawingEngine, EngineState } from "../../drawing";
import { canvasCssCursor, type CursorConditions } from "../../overlay/cursor/cursorRules";
import { cssCursorOf, cursorShape, type CursorShape } from "../../overlay/cursor/cursorShapes";
import { EditingController } from "../../overlay/editing/editingController";
import type { OverlayController, OverlayView } from "../../overlay/overlayController";
import type { PointerInput } from "../../overlay/pointerInput";
import {
  PIN_POINTER_HOVER,
  TOOLBAR_DRAGGING,
  TOOLBAR_PANEL_HEIGHT,
  TOOLBAR_PANEL_HOVER,
  TOOLBAR_POINTER_UP,
  TOOLBAR_WINDOW_CLOSED,
} from "../../toolbar/overlayBridge";
import { Subscriptions } from "../../page/subscriptions";
import { TextBox } from "./TextBox";


/**
 * The editing tools on the overlay page: creates the editing controller, listens to the keyboard,
 * the toolbar's panel events, pin hovers and the follow events, and works out the canvas cursor.
 */
export function useOverlayEditing(engine: DrawingEngine, controller: OverlayController, input: PointerInput, captureActive: boolean) {
  const editing = useMemo(() => new EditingController(engine, controller, input), [engine, controller, input]);
  const [, setTick] = useState(0);
  const rerender = useCallback(() => setTick((n) => n + 1), []);
  useEffect(() => editing.subscribe(rerender), [editing, rerender]);
  useEffect(() => editing.text.subscribe(rerender), [editing, rerender]);

  const capture = useRef(captureActive);
  capture.current = captureActive;
  useEffect(() => {
    if (captureActive) editing.captureStarted();
  }, [captureActive, editing]);

  useEffect(() => {
    const subs = new Subscriptions();
    void subs.listen(PIN_POINTER_HOVER, (p) => editing.pinPointerHover(p));
    void subs.listen(TOOLBAR_PANEL_HOVER, (p) => editing.panelHover(p));
    void subs.listen(TOOLBAR_DRAGGING, (p) => editing.toolbarDragging(p));
    void subs.listen(TOOLBAR_POINTER_UP, () => editing.toolbarPointerUp());
    void subs.listen(TOOLBAR_PANEL_HEIGHT, (p) => editing.panelHeight(p));
    void subs.listen(TOOLBAR_WINDOW_CLOSED, () => editing.popup.forget());
    void subs.listen(NATIVE_EVENTS.capturePrepare, () => editing.captureStarted());
    subs.on(window, "keydown", (e) => editing.keyDown(e as KeyboardEvent, capture.current));
    subs.on(window, "keyup", (e) => editing.keyUp(e as KeyboardEvent, capture.current));
    subs.on(window, NATIVE_DOM_EVENTS.capturePrepare, () => editing.captureStarted());
    return () => {
      subs.dispose();
      editing.dispose();
    };
  }, [editing]);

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

/** The text editor; it also tells the toolbar where the pointer is. */
export function EditingLayer({ editing, view, captureActive }: { editing: EditingController; view: OverlayView; captureActive: boolean }) {
  const chromeHidden = captureActive || view.captureInProgress;
  useEffect(() => {
    let frame: number | null = null;
    let screen: { x: number; y: number } | null = null;
    const onMove = (e: PointerEvent) => {
      if (view.active || view.clickThrough) editing.overlayPointerMoved();
      if (!view.active || view.clickThrough) return;
      screen = { x: e.screenX, y: e.screenY };
      if (frame === null) {
        frame = requestAnimationFrame(() => {
          frame = null;
          if (screen) editing.announcePointer(screen.x, screen.y);
        });
      }
    };
    window.addEventListener("pointermove", onMove);
    return () => {
      window.removeEventListener("pointermove", onMove);
      if (frame !== null) cancelAnimationFrame(frame);
    };
  }, [editing, view.active, view.clickThrough]);
  const textState = editing.text.state;
  return (
    <>
      {view.active && textState && !chromeHidden && (
        <TextBox key={textState.key} state={textState} editing={editing.text} onContextMenu={(e) => editing.contextMenu(e)} />
      )}
    </>
  );
}
