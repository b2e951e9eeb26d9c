import { emit, invoke, NATIVE_EVENTS } from "../bridge";
import { isToolbarPinned } from "../config/settingsValues";
import { normalizeTextOutline } from "../drawing/tables/textOutline";
import { isOverlayMode, type OverlayModeName } from "../bridge/overlayModes";
import { ignoreFailure } from "../page/failures";
import { Subscriptions } from "../page/subscriptions";
import { applyDocumentTheme, themePreference } from "../theme/documentTheme";
import {
  OVERLAY_STATE_REQUEST,
  OVERLAY_STATE_SYNC,
  parseOverlayStateSync,
  sendToolbarAction,
  TOOLBAR_DRAGGING,
  TOOLBAR_POINTER_UP,
  TOOLBAR_WINDOW_CLOSED,
  type ToolbarAction,
} from "./overlayBridge";
import { toolbarKeyAction } from "./toolbarKeys";
import { initialToolbarView, type ToolbarPageView, type ToolbarViewState } from "./toolbarView";
import { createHoverTracker, ToolbarWindowGeometry, type GeometryWindow } from "./toolbarWindowGeometry";

export type { ToolbarPageView, ToolbarViewState } from "./toolbarView";

/** What the controller needs of the component that shows it. */
export interface ToolbarHost {
  publish(view: ToolbarPageView): void;
}

/** The panel's box in page pixels. */
export interface PanelBox {
  left: number;
  top: number;
  right: number;
  bottom: number;
  height: number;
}

/** What the toolbar page's logic takes from the browser and its window. */
export interface ToolbarDeps {
  window: GeometryWindow;
  /** The page's window: pointer moves, ups and downs, keys, focus loss. */
  target: Window;
  /** The panel's box; null before it is laid out. */
  panel(): PanelBox | null;
  /** Runs `callback` on the next animation frame; answers its canceller. */
  onNextFrame(callback: () => void): () => void;
  /** Calls back when the panel's size or the screen's resolution changes; answers the undo. */
  watchPanelSize(callback: () => void): () => void;
  /** Sends "toolbar-panel-hover" when the answer changes (the default tracker when left out). */
  hover?: ReturnType<typeof createHoverTracker>;
}

interface ToolbarConfig {
  general?: Record<string, unknown> & { theme?: unknown };
  shortcuts?: { clearDrawing?: unknown };
  ui?: { toolbarWindowPosition?: unknown } | null;
}

// A press on the page keeps click-through away this long; a press on the grip a little longer,
// since the host's drag follows it.
const PRESS_SUPPRESS_MS = 1200;
const GRIP_SUPPRESS_MS = 1600;

function inTextField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== "string") return false;
  return el.isContentEditable || el.tagName === "TEXTAREA" || (el.tagName === "INPUT" && (el as HTMLInputElement).type !== "color");
}

/**
 * The toolbar page's logic: mirrors the overlay page's state and the configuration, shows the
 * page only while the overlay is in use, sizes and places its window (restored when pinned, kept
 * inside the overlay's monitor), sends the panel's choices and keys to the overlay page, hands a
 * drag of the grip to the host and closes the pop-up toolbar with Space.
 */
export class ToolbarController {
  private view: ToolbarPageView = initialToolbarView();
  private subscriptions = new Subscriptions();
  readonly geometry: ToolbarWindowGeometry;
  private readonly hover: ReturnType<typeof createHoverTracker>;
  private pointer = { x: -1, y: -1 };
  private cancelFrame: (() => void) | null = null;
  private lastMode: OverlayModeName = "hidden";

  constructor(
    private readonly host: ToolbarHost,
    private readonly deps: ToolbarDeps,
  ) {
    this.geometry = new ToolbarWindowGeometry(deps.window);
    this.hover = deps.hover ?? createHoverTracker();
  }

  get state(): ToolbarPageView {
    return this.view;
  }

  mount(): void {
    const subs = (this.subscriptions = new Subscriptions());
    const subscribed = Promise.all([
      subs.listen(NATIVE_EVENTS.toolbarWindowPositioned, () => {
        this.geometry.placedByProgram();
        this.requestSync();
      }),
      subs.listen<unknown>(OVERLAY_STATE_SYNC, (payload) => {
        const sync = parseOverlayStateSync(payload);
        if (sync) this.setPanel({ ...sync, textOutline: sync.textOutline ?? normalizeTextOutline(undefined) });
      }),
      subs.listen<ToolbarConfig>(NATIVE_EVENTS.configChanged, (config) => this.applyConfig(config, false)),
      subs.listen<unknown>(NATIVE_EVENTS.overlayModeChanged, (mode) => this.modeChanged(mode)),
    ]);

    invoke<ToolbarConfig>("get_config")
      .then(async (config) => {
        if (subs.disposed) return;
        if (this.applyConfig(config, true)) await this.geometry.restore(config?.ui?.toolbarWindowPosition);
        this.requestSync();
      })
      .catch((error) => console.error("Failed to load toolbar config:", error));

    // Asked once every answer can be heard.
    void subscribed.then(() => {
      if (!subs.disposed) void ignoreFailure(emit(OVERLAY_STATE_REQUEST, null));
    });

    // The pointer's ups and downs are seen first, before the panel's own handlers.
    const target = this.deps.target;
    subs.on(target, "pointermove", (e) => this.pointerMove(e as PointerEvent));
    subs.on(target, "pointerdown", () => void ignoreFailure(invoke("suppress_penetration", { durationMs: PRESS_SUPPRESS_MS })), true);
    subs.on(target, "pointerup", (e) => this.pointerUp(e as PointerEvent), true);
    subs.on(target, "pointercancel", (e) => this.pointerUp(e as PointerEvent), true);
    subs.on(target, "keydown", (e) => this.keyDown(e as KeyboardEvent));
    subs.on(target, "blur", () => this.endDrag());
    // The page holds no text to select or drag. A grip drag whose pointer runs off the panel (the
    // window lags behind it on a busy machine) would otherwise select the page's blank text, and
    // a later press on that selection drags it as text: the toolkit's drag then takes the pointer
    // from the window drag, and the release from the page.
    subs.on(target, "selectstart", (e) => {
      if (!inTextField(e.target)) e.preventDefault();
    }, true);
    subs.on(target, "dragstart", (e) => e.preventDefault(), true);
    subs.add(this.deps.watchPanelSize(() => this.requestSync()));
    subs.add(() => {
      this.cancelFrame?.();
      this.cancelFrame = null;
    });
  }

  unmount(): void {
    this.subscriptions.dispose();
  }

  // ---- what the panel forwards ----

  /** A choice made on the panel goes to the overlay page. */
  action(action: ToolbarAction): void {
    void ignoreFailure(sendToolbarAction(action));
  }

  /** Click-through has no meaning over the whiteboard. */
  togglePenetration(): void {
    if (!this.view.panel.whiteboardMode) void ignoreFailure(invoke("toggle_penetration_mode"));
  }

  toggleExpanded(): void {
    this.setPanel({ expanded: !this.view.panel.expanded });
    this.hover.force(true);
    this.requestSync();
  }

  /** A press on the grip: the host moves the window from here. Answers whether the drag began. */
  gripDown(button: number, x: number, y: number): boolean {
    if (button !== 0) return false;
    this.hover.force(true);
    void ignoreFailure(emit(TOOLBAR_DRAGGING, true));
    void ignoreFailure(invoke("suppress_penetration", { durationMs: GRIP_SUPPRESS_MS }));
    void this.geometry.beginDrag(x, y);
    return true;
  }

  /** Space in a pop-up toolbar closes it, in this order. */
  async closePopup(): Promise<void> {
    await ignoreFailure(emit(TOOLBAR_DRAGGING, false));
    await ignoreFailure(invoke("set_toolbar_popup", { visible: false, x: null, y: null }));
    await ignoreFailure(emit(TOOLBAR_WINDOW_CLOSED, null));
  }

  // ---- the page's own events ----

  private applyConfig(config: ToolbarConfig | null | undefined, first: boolean): boolean {
    const pinned = isToolbarPinned(config?.general);
    const clear = config?.shortcuts?.clearDrawing;
    const panel = this.view.panel;
    this.setPanel({
      pinned,
      clearShortcut: typeof clear === "string" ? clear : panel.clearShortcut,
      // A change of pinning lays the panel out again, collapsed.
      expanded: !first && pinned !== panel.pinned ? false : panel.expanded,
    });
    void applyDocumentTheme(themePreference(config?.general?.theme));
    return pinned;
  }

  private modeChanged(mode: unknown): void {
    if (!isOverlayMode(mode)) return;
    this.set({ ...this.view.panel, penetrationMode: mode === "penetration" }, mode !== "hidden" && mode !== "preserved");
    if (mode === "drawing" && this.lastMode === "hidden" && this.view.panel.pinned) void this.geometry.reclamp();
    this.lastMode = mode;
  }

  private pointerMove(e: PointerEvent): void {
    this.pointer = { x: e.clientX, y: e.clientY };
    this.hoverTest();
  }

  private pointerUp(e: PointerEvent): void {
    this.endDrag(e);
    void ignoreFailure(emit(TOOLBAR_DRAGGING, false)).then(() => ignoreFailure(emit(TOOLBAR_POINTER_UP, null)));
  }

  private endDrag(e?: PointerEvent): void {
    if (!this.geometry.dragging) return;
    if (e) (e.target as Element | null)?.releasePointerCapture?.(e.pointerId);
    void ignoreFailure(emit(TOOLBAR_DRAGGING, false));
    void this.geometry.endDrag().then(() => this.hoverTest());
  }

  private keyDown(e: KeyboardEvent): void {
    if (inTextField(e.target)) return;
    e.preventDefault();
    const action = toolbarKeyAction(e);
    if (action) return this.action({ type: action });
    if ((e.key === " " || e.code === "Space") && !this.view.panel.pinned) void this.closePopup();
  }

  private hoverTest(): void {
    const box = this.deps.panel();
    const { x, y } = this.pointer;
    const inside = !!box && x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
    this.hover.update(inside, this.geometry.dragging);
  }

  /** One measurement per animation frame; a newer request replaces an older one. */
  private requestSync(): void {
    this.cancelFrame?.();
    this.cancelFrame = this.deps.onNextFrame(() => {
      this.cancelFrame = null;
      const box = this.deps.panel();
      if (!box) return;
      void this.geometry.syncSize(box.height, this.view.panel.pinned).then(() => this.hoverTest());
    });
  }

  private setPanel(change: Partial<ToolbarViewState>): void {
    this.set({ ...this.view.panel, ...change }, this.view.visible);
  }

  private set(panel: ToolbarViewState, visible: boolean): void {
    this.view = { panel, visible };
    this.host.publish(this.view);
  }
}

/** The browser's side of the toolbar page: its window, frames, and the panel element's box and size. */
export function browserToolbarDeps(win: GeometryWindow, panel: () => HTMLElement | null): ToolbarDeps {
  return {
    window: win,
    target: window,
    panel: () => panel()?.getBoundingClientRect() ?? null,
    onNextFrame(callback) {
      const frame = requestAnimationFrame(() => callback());
      return () => cancelAnimationFrame(frame);
    },
    watchPanelSize(callback) {
      const stops: Array<() => void> = [];
      const resolution = typeof matchMedia === "function" ? matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`) : null;
      if (typeof resolution?.addEventListener === "function") {
        resolution.addEventListener("change", callback);
        stops.push(() => resolution.removeEventListener("change", callback));
      }
      const element = panel();
      if (element && typeof ResizeObserver === "function") {
        const observer = new ResizeObserver(() => callback());
        observer.observe(element);
        stops.push(() => observer.disconnect());
      }
      return () => stops.splice(0).forEach((stop) => stop());
    },
  };
}
