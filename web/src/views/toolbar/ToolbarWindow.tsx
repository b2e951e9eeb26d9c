import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { emit, getCurrentWindow, invoke, NATIVE_EVENTS, resetViewOnDomChanges } from "../../bridge";
import { TOOLBAR_START_COLOR } from "../../drawing/tables/colors";
import { isToolbarPinned } from "../../config/settingsValues";
import { DEFAULT_TEXT_OUTLINE, normalizeTextOutline } from "../../drawing/tables/textOutline";
import { applyDocumentTheme, themePreference } from "../../theme/documentTheme";
import { isOverlayMode } from "../../overlay/modes";
import {
  OVERLAY_STATE_REQUEST,
  OVERLAY_STATE_SYNC,
  parseOverlayStateSync,
  TOOLBAR_DRAGGING,
  TOOLBAR_POINTER_UP,
  TOOLBAR_WINDOW_CLOSED,
  sendToolbarAction,
  type ToolbarAction,
} from "../../toolbar/overlayBridge";
import { toolbarKeyAction } from "../../toolbar/toolbarKeys";
import { createHoverTracker, ToolbarWindowGeometry } from "../../toolbar/toolbarWindowGeometry";
import { ignoreFailure } from "../../page/failures";
import { Subscriptions } from "../../page/subscriptions";
import ToolToolbar, { type ToolbarViewState } from "./ToolToolbar";

interface ToolbarConfig {
  general?: Record<string, unknown> & { theme?: unknown };
  shortcuts?: { clearDrawing?: unknown };
  ui?: { toolbarWindowPosition?: unknown } | null;
}

const INITIAL: ToolbarViewState = {
  currentTool: "pen",
  currentColor: TOOLBAR_START_COLOR,
  lineWidth: 3.25,
  textOutline: { ...DEFAULT_TEXT_OUTLINE },
  whiteboardMode: false,
  penetrationMode: false,
  canUndo: false,
  canRedo: false,
  canClear: false,
  clearShortcut: "",
  pinned: false,
  expanded: false,
};

function inTextField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== "string") return false;
  return el.isContentEditable || el.tagName === "TEXTAREA" || (el.tagName === "INPUT" && (el as HTMLInputElement).type !== "color");
}

/** The toolbar window's page: the panel, mirroring the overlay page's state. */
export default function ToolbarWindow() {
  const [state, setState] = useState<ToolbarViewState>(INITIAL);
  const [bodyVisible, setBodyVisible] = useState(true);
  const stateRef = useRef(state);
  stateRef.current = state;
  const surfaceRef = useRef<HTMLDivElement | null>(null);
  const geometry = useMemo(() => new ToolbarWindowGeometry(getCurrentWindow()), []);
  // The toolbar's window is transparent: a pop-up that closes or a hover that ends leaves pixels.
  useEffect(() => resetViewOnDomChanges(document.body), []);
  const hover = useMemo(() => createHoverTracker(), []);
  const pointer = useRef({ x: -1, y: -1 });
  const frame = useRef(0);
  const hoverTest = () => {
    const rect = surfaceRef.current?.getBoundingClientRect();
    const { x, y } = pointer.current;
    const inside = !!rect && x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
    hover.update(inside, geometry.dragging);
  };

  // One measurement per animation frame; a newer request replaces an older one.
  const requestSync = () => {
    cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() => {
      const surface = surfaceRef.current;
      if (!surface) return;
      void geometry.syncSize(surface.getBoundingClientRect().height, stateRef.current.pinned).then(hoverTest);
    });
  };

  const applyConfig = (config: ToolbarConfig | null | undefined, first: boolean) => {
    const pinned = isToolbarPinned(config?.general);
    const clear = config?.shortcuts?.clearDrawing;
    setState((s) => ({
      ...s,
      pinned,
      clearShortcut: typeof clear === "string" ? clear : s.clearShortcut,
      // A change of pinning lays the panel out again, collapsed.
      expanded: !first && pinned !== s.pinned ? false : s.expanded,
    }));
    void applyDocumentTheme(themePreference(config?.general?.theme));
    return pinned;
  };

  useEffect(() => {
    const subs = new Subscriptions();
    const on = <T,>(event: string, handler: (payload: T) => void) => subs.listen<T>(event, handler);

    let lastMode = "hidden";
    const subscribed = Promise.all([
      on(NATIVE_EVENTS.toolbarWindowPositioned, () => {
        geometry.placedByProgram();
        requestSync();
      }),
      on<unknown>(OVERLAY_STATE_SYNC, (payload) => {
        const sync = parseOverlayStateSync(payload);
        if (!sync) return;
        setState((s) => ({ ...s, ...sync, textOutline: sync.textOutline ?? normalizeTextOutline(undefined) }));
      }),
      on<ToolbarConfig>(NATIVE_EVENTS.configChanged, (config) => applyConfig(config, false)),
      on<unknown>(NATIVE_EVENTS.overlayModeChanged, (mode) => {
        if (!isOverlayMode(mode)) return;
        setBodyVisible(mode !== "hidden" && mode !== "preserved");
        setState((s) => ({ ...s, penetrationMode: mode === "penetration" }));
        if (mode === "drawing" && lastMode === "hidden" && stateRef.current.pinned) void geometry.reclamp();
        lastMode = mode;
      }),
    ]);

    invoke<ToolbarConfig>("get_config")
      .then(async (config) => {
        if (subs.disposed) return;
        if (applyConfig(config, true)) await geometry.restore(config?.ui?.toolbarWindowPosition);
        requestSync();
      })
      .catch((error) => console.error("Failed to load toolbar config:", error));

    void subscribed.then(() => {
      if (!subs.disposed) void ignoreFailure(emit(OVERLAY_STATE_REQUEST, null));
    });

    // A drag of the grip is the host's: the page only follows the hover.
    const onPointerMove = (e: PointerEvent) => {
      pointer.current = { x: e.clientX, y: e.clientY };
      hoverTest();
    };
    const endDrag = (e?: PointerEvent) => {
      if (!geometry.dragging) return;
      if (e) (e.target as Element | null)?.releasePointerCapture?.(e.pointerId);
      void ignoreFailure(emit(TOOLBAR_DRAGGING, false));
      void geometry.endDrag().then(hoverTest);
    };
    const onPointerDown = () => void ignoreFailure(invoke("suppress_penetration", { durationMs: 1200 }));
    const onPointerUp = (e: PointerEvent) => {
      endDrag(e);
      void ignoreFailure(emit(TOOLBAR_DRAGGING, false)).then(() => ignoreFailure(emit(TOOLBAR_POINTER_UP, null)));
    };
    const onKeyDown = (e: KeyboardEvent) => {
      if (inTextField(e.target)) return;
      e.preventDefault();
      const action = toolbarKeyAction(e);
      if (action) return void ignoreFailure(sendToolbarAction({ type: action }));
      if ((e.key === " " || e.code === "Space") && !stateRef.current.pinned) void closePopup();
    };
    const onBlur = () => endDrag();
    const onResize = () => requestSync();

    // The pointer's ups and downs are seen first, before the panel's own handlers.
    const pointerEvent = (handler: (e: PointerEvent) => void) => (e: Event) => handler(e as PointerEvent);
    subs.on(window, "pointermove", pointerEvent(onPointerMove));
    subs.on(window, "pointerdown", onPointerDown, true);
    subs.on(window, "pointerup", pointerEvent(onPointerUp), true);
    subs.on(window, "pointercancel", pointerEvent(onPointerUp), true);
    subs.on(window, "keydown", (e) => onKeyDown(e as KeyboardEvent));
    subs.on(window, "blur", onBlur);
    const resolution = typeof matchMedia === "function" ? matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`) : null;
    if (typeof resolution?.addEventListener === "function") subs.on(resolution, "change", onResize);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(() => requestSync()) : null;
    if (surfaceRef.current) observer?.observe(surfaceRef.current);
    return () => {
      subs.dispose();
      observer?.disconnect();
      cancelAnimationFrame(frame.current);
    };
  }, [geometry, hover]);

  // Space in a pop-up toolbar closes it, in this order.
  const closePopup = async () => {
    await ignoreFailure(emit(TOOLBAR_DRAGGING, false));
    await ignoreFailure(invoke("set_toolbar_popup", { visible: false, x: null, y: null }));
    await ignoreFailure(emit(TOOLBAR_WINDOW_CLOSED, null));
  };

  const onAction = (action: ToolbarAction) => void ignoreFailure(sendToolbarAction(action));
  const onTogglePenetration = () => {
    if (!stateRef.current.whiteboardMode) void ignoreFailure(invoke("toggle_penetration_mode"));
  };
  const onToggleExpanded = () => {
    setState((s) => ({ ...s, expanded: !s.expanded }));
    hover.force(true);
    requestSync();
  };
  const onGripDown = (e: PointerEvent) => {
    if (e.button !== 0) return;
    (e.target as Element | null)?.setPointerCapture?.(e.pointerId);
    hover.force(true);
    void ignoreFailure(emit(TOOLBAR_DRAGGING, true));
    void ignoreFailure(invoke("suppress_penetration", { durationMs: 1600 }));
    void geometry.beginDrag(e.clientX, e.clientY);
  };

  return (
    <div data-view="toolbar" style={{ visibility: bodyVisible ? "visible" : "hidden", width: "320px" }}>
      <ToolToolbar
        state={state}
        onAction={onAction}
        onTogglePenetration={onTogglePenetration}
        onToggleExpanded={onToggleExpanded}
        onGripDown={onGripDown}
        surfaceRef={surfaceRef}
      />
    </div>
  );
}
