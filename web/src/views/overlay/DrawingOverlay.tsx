import type { RefObject } from "preact";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { resetViewOnDomChanges } from "../../bridge";
import { LaserPointerLayer, useDrawingEngine } from "../../drawing";
import { OverlayController } from "../../overlay/overlayController";
import { PointerInput } from "../../overlay/pointerInput";
import { OverlayToastView } from "./OverlayToastView";
import { PageBar } from "./PageBar";
import { OverlayPointerPicture, pictureScale } from "../../overlay/cursor/pointerPicture";
import { canvasCursorOf, EditingLayer, useOverlayEditing, type CanvasCursor } from "./EditingLayer";

export interface DrawingOverlayProps {
  /** A capture runs: the canvas keeps its state but takes no input. */
  captureActive: boolean;
}

/**
 * The page's root and the drawing layer keep the drawing's cursor through click-through. The web
 * view sets the X cursor only when a pointer event comes, and the first one back from
 * click-through (the pointer entering the overlay again) may come before the page has drawn
 * drawing mode: the root's cursor is then the one it reads, instead of the desktop's arrow that
 * would stay until the next move. The layer's cursor does not change either on the way back: an
 * image cursor given anew is loaded anew, and a pointer event that comes meanwhile sets the
 * arrow, which stays until the next move.
 */
function useKeptCursor(cursor: CanvasCursor | undefined, clickThrough: boolean): string | undefined {
  const kept = useRef<CanvasCursor | undefined>(undefined);
  if (cursor !== undefined) kept.current = cursor;
  else if (!clickThrough) kept.current = undefined;
  const shown = usePointerPicture(kept.current);
  useEffect(() => {
    document.documentElement.style.cursor = shown ?? "";
  }, [shown]);
  return shown;
}

/**
 * The tool's picture becomes the window's own pointer, made once; the page then shows the default
 * arrow, which leaves the pointer to the window. Until the picture is in place the CSS picture
 * stands in, so the pointer never shows the arrow meanwhile.
 */
function usePointerPicture(cursor: CanvasCursor | undefined): string | undefined {
  const pictures = useMemo(() => new OverlayPointerPicture(), []);
  const [, setShownChanges] = useState(0);
  useEffect(() => pictures.subscribe(() => setShownChanges((n) => n + 1)), [pictures]);
  const shape = cursor?.picture ?? null;
  const scale = shape ? pictureScale(shape, window.devicePixelRatio) : 1;
  useEffect(() => pictures.want(shape, scale), [pictures, cursor?.css, scale]);
  return shape && pictures.shows(shape, scale) ? "default" : cursor?.css;
}

// Lengths are strings: Preact writes numbers as they are, and a length without its unit is dropped.
const MESSAGES = {
  position: "fixed",
  left: "0",
  right: "0",
  bottom: "16px",
  display: "flex",
  flexDirection: "column",
  alignItems: "center",
  gap: "12px",
  pointerEvents: "none",
  zIndex: 100008,
} as const;

/** The overlay page's drawing layer: the two canvases, pointer input and the overlay's modes. */
export default function DrawingOverlay({ captureActive }: DrawingOverlayProps) {
  const historyRef = useRef<HTMLCanvasElement>(null) as RefObject<HTMLCanvasElement>;
  const previewRef = useRef<HTMLCanvasElement>(null) as RefObject<HTMLCanvasElement>;
  const { engine, state } = useDrawingEngine(historyRef, previewRef);
  const controller = useMemo(() => new OverlayController(engine), [engine]);
  useMemo(() => new LaserPointerLayer(engine), [engine]);
  const input = useMemo(() => new PointerInput(engine, controller), [engine, controller]);
  const [view, setView] = useState(() => controller.getView());
  const editing = useOverlayEditing(engine, controller, input, captureActive);

  useEffect(() => controller.subscribe(() => setView(controller.getView())), [controller]);

  // Toasts, pop-ups and handles leave pixels behind when they go or move.
  useEffect(() => resetViewOnDomChanges(document.body), []);

  // The toolbar follows every change of the state it shows.
  useEffect(() => controller.syncState(), [controller, state, view.active, view.clickThrough, view.whiteboard]);

  // The controller follows the page's events and applies the configuration while the page is up.
  useEffect(() => {
    controller.mount({ editing, input });
    return () => controller.unmount();
  }, [controller, editing, input]);

  // The page's capture tracker follows "capture-ended": the capture layer going away ends the hand-off.
  const wasCapturing = useRef(captureActive);
  useEffect(() => {
    if (wasCapturing.current && !captureActive) controller.captureEnded();
    wasCapturing.current = captureActive;
  }, [captureActive, controller]);

  // Ctrl+wheel must be able to stop the page's own zoom and scrolling, so the listener is not passive.
  useEffect(() => {
    const canvas = previewRef.current;
    if (!canvas) return;
    const onWheel = (e: WheelEvent) => input.wheel(e);
    canvas.addEventListener("wheel", onWheel, { passive: false });
    return () => canvas.removeEventListener("wheel", onWheel);
  }, [input]);

  const chromeHidden = captureActive || view.captureInProgress;
  const background = view.whiteboard ? controller.settings.whiteboardColor : undefined;
  const canvasCursor = view.active ? canvasCursorOf(editing, view, state, captureActive) : undefined;
  const cursor = useKeptCursor(canvasCursor, view.clickThrough);
  const full = { position: "absolute", inset: 0, width: "100%", height: "100%" } as const;
  return (
    <div
      data-view="drawing"
      data-capture-active={captureActive ? "true" : "false"}
      data-mode={view.active ? "drawing" : view.clickThrough ? "penetration" : "idle"}
      data-whiteboard={view.whiteboard ? "true" : "false"}
      style={{
        position: "fixed",
        inset: 0,
        zIndex: 99999,
        pointerEvents: view.active && !captureActive ? "auto" : "none",
        cursor,
        background,
      }}
    >
      <canvas ref={historyRef} data-canvas="history" style={{ ...full, pointerEvents: "none", background }} />
      <canvas
        ref={previewRef}
        data-canvas="preview"
        style={{ ...full, touchAction: "none" }}
        onPointerDown={(e) => void input.down(e)}
        onPointerMove={(e) => input.move(e)}
        onPointerLeave={(e) => {
          if (!engine.activeStroke) input.up(e);
        }}
        onContextMenu={(e) => {
          e.preventDefault();
          editing.contextMenu(e);
        }}
        onDblClick={(e) => editing.doubleClick(e)}
      />
      <EditingLayer editing={editing} view={view} captureActive={captureActive} />
      {/* The toast and the page bar share the bottom centre, the toast above the bar: never on top of each other. */}
      <div data-overlay-messages="true" style={MESSAGES}>
        <OverlayToastView toast={controller.toast} hidden={chromeHidden || !view.active} />
        {view.active && !chromeHidden && <PageBar controller={controller} />}
      </div>
    </div>
  );
}
