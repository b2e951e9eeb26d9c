import type { RefObject } from "preact";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { emit, invoke, listen, resetViewOnDomChanges, type UnlistenFn } from "../../bridge";
import { resolveInkTaper } from "../../config/settingsValues";
import { LaserPointerLayer, useDrawingEngine, type DrawingEngine } from "../../drawing";
import { browserViewport } from "../../drawing/engine/browserLayout";
import {
  OverlayController,
  overlaySettingsFrom,
  type OverlayModeName,
} from "../../overlay/overlayController";
import { FOLLOW_EVENTS } from "../../overlay/follow";
import { PointerInput } from "../../overlay/pointerInput";
import { PageBar } from "./PageBar";
import { canvasCursorOf, EditingLayer, useOverlayEditing } from "./EditingLayer";

export interface DrawingOverlayProps {
  /** A capture runs: the canvas keeps its state but takes no input. */
  captureActive: boolean;
}

type Config = { general?: Record<string, unknown> } | null;

const MODE_NAMES: ReadonlySet<string> = new Set(["hidden", "drawing", "penetration", "preserved"]);

/** The general part of the configuration applied to the engine and the overlay. */
function applyGeneral(engine: DrawingEngine, controller: OverlayController, general: unknown): void {
  const g = general !== null && typeof general === "object" ? (general as Record<string, unknown>) : {};
  controller.settings = overlaySettingsFrom(g);
  engine.setEraserMode(g.eraserMode === "object" ? "object" : "stroke");
  engine.setLaserMode(g.laserMode === "writing" ? "writing" : "trail");
  engine.setInkTaper(Boolean(resolveInkTaper(g)));
  engine.setAngleSnapStep(g.angleSnapStep ?? 15);
}

/** The overlay page's drawing layer: the two canvases, pointer input and the overlay's modes. */
/** The capture generation a "capture-prepare" names ({generation}), if any. */
function prepareGeneration(payload: unknown): number | undefined {
  if (typeof payload === "object" && payload !== null) {
    const generation = (payload as { generation?: unknown }).generation;
    if (typeof generation === "number") return generation;
  }
  return undefined;
}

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

  // Toasts, pop-ups, handles and the custom cursor leave pixels behind when they go or move; the
  // cursor follows every pointer move, so its old places are cleared once the pointer rests.
  useEffect(
    () =>
      resetViewOnDomChanges(document.body, {
        trailing: (node) => node instanceof Element && node.hasAttribute("data-custom-cursor"),
      }),
    [],
  );

  // The toolbar follows every change of the state it shows.
  useEffect(() => controller.syncState(), [controller, state, view.active, view.penetration, view.whiteboard]);

  useEffect(() => {
    let disposed = false;
    const unlisteners: UnlistenFn[] = [];
    const on = <T,>(event: string, handler: (payload: T) => void): Promise<boolean> =>
      listen<T>(event, (e) => handler(e.payload))
        .then((un) => {
          if (disposed) un();
          else unlisteners.push(un);
          return !disposed;
        })
        .catch((error) => {
          if (!disposed) console.error(`Failed to listen for ${event}:`, error);
          return false;
        });

    invoke<Config>("get_config")
      .then((config) => {
        if (disposed) return;
        applyGeneral(engine, controller, config?.general);
        editing.applyGeneral(config?.general ?? {});
        engine.setLineWidths(config?.general?.lineWidths);
      })
      .catch((error) => console.error("Failed to get initial config:", error));

    on<string>("overlay-mode-changed", (name) => {
      if (typeof name !== "string" || !MODE_NAMES.has(name)) return;
      const from = controller.mode;
      controller.modeChanged(name as OverlayModeName);
      editing.modeChanged(name, from);
    }).then((listening) => {
      // The shortcut may have been pressed while this page was still loading.
      if (listening) emit("overlay-mode-request", null).catch(() => {});
    });
    on<unknown>("clear-drawing", (payload) => controller.clearDrawingEvent(payload));
    // The line widths stay as the page chose them: the page itself is their writer.
    on<Config>("config-changed", (config) => {
      applyGeneral(engine, controller, config?.general);
      editing.applyGeneral(config?.general ?? {});
    });
    on<unknown>("overlay-geometry-changed", () => {
      if (!engine.layoutReady || !engine.canvasesMatch(browserViewport())) {
        void engine.settleLayout();
      }
    });
    on<unknown>("capture-prepare", (payload) => void controller.captureHandoff(prepareGeneration(payload)));
    on<unknown>("scorvel:restore-snapshot", (payload) => controller.restoreSnapshot(payload));
    on<unknown>("toolbar-action", (action) => editing.toolbarAction(action));
    on<unknown>("overlay-state-request", () => controller.syncState(true));
    for (const name of FOLLOW_EVENTS) on<unknown>(name, (payload) => controller.follow.event(name, payload));

    const onCapturePrepare = (event: Event) => void controller.captureHandoff(prepareGeneration((event as CustomEvent).detail));
    const onPointerUp = (e: PointerEvent) => input.up(e);
    window.addEventListener("tindrela-capture-prepare", onCapturePrepare);
    window.addEventListener("pointerup", onPointerUp);
    window.addEventListener("pointercancel", onPointerUp);
    return () => {
      disposed = true;
      for (const un of unlisteners) un();
      window.removeEventListener("tindrela-capture-prepare", onCapturePrepare);
      window.removeEventListener("pointerup", onPointerUp);
      window.removeEventListener("pointercancel", onPointerUp);
      input.finish(null, false);
      controller.dispose();
    };
  }, [engine, controller, input, editing]);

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
  const full = { position: "absolute", inset: 0, width: "100%", height: "100%" } as const;
  return (
    <div
      data-view="drawing"
      data-capture-active={captureActive ? "true" : "false"}
      data-mode={view.active ? "drawing" : view.penetration ? "penetration" : "idle"}
      data-whiteboard={view.whiteboard ? "true" : "false"}
      style={{
        position: "fixed",
        inset: 0,
        zIndex: 99999,
        pointerEvents: view.active && !captureActive ? "auto" : "none",
        cursor: view.active ? canvasCursorOf(editing, view, state, captureActive) : undefined,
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
      {view.active && !chromeHidden && <PageBar controller={controller} />}
      <EditingLayer editing={editing} view={view} state={state} captureActive={captureActive} />
    </div>
  );
}
