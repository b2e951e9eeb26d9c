import { invoke, NATIVE_DOM_EVENTS, NATIVE_EVENTS, viewportSize } from "../bridge";
import { journal } from "../diagnostics/journal";
import { answerOr, ignoreFailure } from "../page/failures";
import { waitForFrames } from "../page/frames";
import { Subscriptions } from "../page/subscriptions";
import { readGeneration, readStartData, type StartData } from "./captureMessages";
import { handleAt } from "./handles";
import {
  clampRect,
  contains,
  differs,
  isUsable,
  moveRect,
  normalise,
  resizeRect,
  type Handle,
  type Point,
  type Rect,
} from "./selectionRect";
import {
  MAX_SAMPLES,
  SAMPLER_START,
  sampleViewport,
  viewportKey,
  type Viewport,
} from "./viewportSampler";
import { readRect, readRectList, windowAt } from "./windowPick";

export type CaptureAction = "copy" | "pin";

export type Drag =
  | { type: "new"; start: Point; keepIfUnmoved: boolean; moved: boolean }
  | { type: "move"; start: Point; origin: Rect }
  | { type: "resize"; start: Point; origin: Rect; handle: Handle };

/** What the capture page shows; a new object after every change. */
export interface CaptureView {
  viewport: Viewport;
  selection: Rect | null;
  drag: Drag | null;
  hoverHandle: Handle | null;
  /** The pointer is over the selection (the move cursor). */
  pointerOverSelection: boolean;
  /** The user may act. */
  ready: boolean;
  /** An action is being carried out, or waits for the frozen frame. */
  busy: boolean;
  /** Text key of the failure to show, "" for none. */
  errorText: string;
  /** Window picking before the first press: hovering snaps the selection to the window under the pointer. */
  autoSnap: boolean;
  /**
   * The page draws this capture's marker: the native frozen frame beneath the page stops
   * covering it once the screen shows the marker.
   */
  markerShown: boolean;
  pinShortcutLabel: string;
}

/** What the controller needs of the component that shows it. */
export interface CaptureHost {
  /** The generation the page was mounted for (used to cancel before the first start). */
  generation(): number | null;
  /** The frozen image contains the ink: the drawing stays on top until `frameReady`. */
  expectFreeze(): boolean;
  /** A frozen image is on screen, or none is expected. */
  frameReady(): void;
  /** Shows a new state. */
  publish(view: CaptureView): void;
  /** Resolves once the last published state is on screen. */
  rendered(): Promise<void>;
  /** What the start message that mounted the page carried. */
  startData?(): StartData;
}

/** Timings of the capture page, milliseconds. */
export const CAPTURE_TIMINGS = {
  /** At most one window lookup per this while the pointer moves. */
  hoverThrottle: 50,
  /** The longest wait for an animation frame while the viewport settles. */
  frameWait: 50,
  /** A pin that has not taken over by then leaves the capture to the native side. */
  pinSafety: 5000,
};

export interface CaptureDeps {
  readViewport(): Viewport;
  /** The next animation frame, or `CAPTURE_TIMINGS.frameWait`, whichever comes first. */
  nextFrame(): Promise<void>;
  /** The next animation frame, however long it takes. */
  animationFrame(): Promise<void>;
  now(): number;
  target: Window;
}

function browserViewport(): Viewport {
  const dpr = window.devicePixelRatio;
  return { ...viewportSize(), dpr: dpr > 0 ? dpr : 1 };
}


type FrameStep = "acknowledged" | "buffer" | "shown" | "painted";
interface FrameSteps {
  generation: number;
  at: number;
  ms: Partial<Record<FrameStep, number>>;
}

const DEFAULT_PIN_SHORTCUT = "Alt+D";
export const CAPTURE_FAILED = "capture.failed";

function initialView(viewport: Viewport, pinShortcutLabel: string): CaptureView {
  return {
    viewport,
    selection: null,
    drag: null,
    hoverHandle: null,
    pointerOverSelection: false,
    ready: false,
    busy: false,
    errorText: "",
    autoSnap: false,
    markerShown: false,
    pinShortcutLabel,
  };
}

/** Window picking from the window under the pointer, else the default selection, when the start names one. */
function startingSelection(data: StartData, viewport: Viewport): Partial<CaptureView> {
  if (viewportKey(viewport) === "") return {};
  for (const given of [data.hoverRect, data.defaultRect]) {
    const rect = readRect(given);
    const selection = rect ? clampRect(rect, viewport.width, viewport.height) : null;
    if (isUsable(selection)) return { selection, autoSnap: true };
  }
  return {};
}

/** Whether a selection may be copied or pinned. */
export function canAct(view: CaptureView): boolean {
  return isUsable(view.selection);
}

/** Keys the page handles while a capture runs. */
export interface CaptureKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
}

/**
 * The capture page's logic: follows the captures the native side starts, lets the user pick a
 * window or drag a selection over the frozen frame, and copies, pins or cancels it. Every step
 * after an await re-checks `session`, so a newer capture (or unmounting) drops older work.
 */
export class CaptureController {
  private view: CaptureView;
  private readonly deps: CaptureDeps;

  private mounted = false;
  private currentGeneration = -1;
  private session = 0;
  private defaultRect: Rect | null = null;
  private windowRects: Rect[] = [];
  private windowRectsLoaded = false;
  private bufferReady = false;
  private pendingAction: CaptureAction | null = null;
  private inFlight = false;
  private lastPointer: Point | null = null;
  /**
   * A press that came before the page was ready (over the native frozen frame, which lets input
   * through): kept with the pointer's last point and its release, and replayed once ready.
   */
  private earlyPress: { down: Point; last: Point; released: boolean; up?: Point } | null = null;

  /** Times (ms after the start) of the current capture's steps up to its frozen frame on screen. */
  private steps: FrameSteps | null = null;

  private hoverSeq = 0;
  private lastHoverAt = -Infinity;
  private hoverPoint: Point | null = null;
  private hoverTimer: ReturnType<typeof setTimeout> | null = null;
  private pinSafetyTimer: ReturnType<typeof setTimeout> | null = null;
  private subscriptions = new Subscriptions();

  constructor(
    private readonly host: CaptureHost,
    deps: Partial<CaptureDeps> = {},
  ) {
    this.deps = {
      readViewport: browserViewport,
      nextFrame: () => waitForFrames(1, CAPTURE_TIMINGS.frameWait),
      animationFrame: () => waitForFrames(1),
      now: () => performance.now(),
      target: window,
      ...deps,
    };
    this.view = initialView(this.deps.readViewport(), DEFAULT_PIN_SHORTCUT);
  }

  get state(): CaptureView {
    return this.view;
  }

  /** The generation being shown, or -1 before the first. */
  get generation(): number {
    return this.currentGeneration;
  }

  async mount(): Promise<void> {
    this.mounted = true;
    const target = this.deps.target;
    const subs = (this.subscriptions = new Subscriptions());
    this.set({ viewport: this.deps.readViewport() });
    subs.on(target, "resize", () => this.viewportChanged());
    subs.on(target, NATIVE_DOM_EVENTS.captureStarted, (e) => this.startFrom((e as CustomEvent).detail));
    subs.on(target, NATIVE_DOM_EVENTS.captureBufferReady, () => this.bufferArrived());
    subs.on(target, NATIVE_DOM_EVENTS.capturePin, (e) => this.pinRequested(readGeneration((e as CustomEvent).detail)));
    void this.loadPinShortcut();
    // The host mounts this view on a capture's start: begin at once rather than after the
    // listeners and the generation query below, which then only catch a newer capture.
    this.start(this.host.generation(), this.host.startData?.() ?? {});
    await Promise.all([
      subs.listen(NATIVE_EVENTS.captureStarted, (payload) => this.startFrom(payload)),
      subs.listen(NATIVE_EVENTS.captureBufferReady, () => this.bufferArrived()),
      subs.listen(NATIVE_EVENTS.capturePinRequest, (payload) => this.pinRequested(readGeneration(payload))),
    ]);
    if (!this.mounted) return;
    // Without an answer the start events still arrive.
    this.start(readGeneration(await answerOr(invoke<unknown>("get_capture_generation"), null)));
  }

  unmount(): void {
    this.mounted = false;
    this.session++;
    this.cancelHover();
    this.stopPinSafety();
    this.subscriptions.dispose();
    this.view = { ...this.view, ready: false };
  }

  // ---- starting a capture ----

  /** A start message: its generation, with what it carries for the page to begin. */
  startFrom(payload: unknown): void {
    this.start(readGeneration(payload), readStartData(payload));
  }

  /** Takes over generation `g`: everything from an earlier capture is dropped. */
  start(g: number | null, data: StartData = {}): void {
    if (!this.mounted || g === null || !Number.isFinite(g) || g === this.currentGeneration) return;
    // A press of an earlier capture is dropped; one that came before the first start (the view
    // takes input from its first render) belongs to this one.
    if (this.currentGeneration >= 0) this.earlyPress = null;
    this.currentGeneration = g;
    const session = ++this.session;
    const staleKey = viewportKey(this.view.viewport);
    this.cancelHover();
    this.stopPinSafety();
    this.defaultRect = null;
    this.windowRects = [];
    this.windowRectsLoaded = false;
    this.bufferReady = false;
    this.pendingAction = null;
    this.inFlight = false;
    this.lastPointer = null;
    this.steps = { generation: g, at: this.deps.now(), ms: {} };
    const viewport = this.deps.readViewport();
    // The selection the start message names is drawn with the first frame (and the marker that
    // lets the frozen frame beneath it), not frames later once the page is ready.
    this.view = { ...initialView(viewport, this.view.pinShortcutLabel), ...startingSelection(data, viewport) };
    this.host.publish(this.view);
    // Without a drawing to wait for, the frozen frame is there with the capture's start.
    if (!this.host.expectFreeze()) this.frameShown();
    void this.run(g, session, staleKey, data);
  }

  private async run(g: number, session: number, staleKey: string, data: StartData): Promise<void> {
    const live = () => this.session === session;
    // What the start did not carry is asked for; any failure only means the data is missing.
    const ask = <T>(given: unknown, command: string, read: (value: unknown) => T): Promise<T | null> =>
      given !== undefined
        ? Promise.resolve(read(given))
        : answerOr(invoke<unknown>(command).then(read), null);
    const [defaultRect, windowRects, initialHover] = await Promise.all([
      ask(data.defaultRect, "get_capture_default_rect", readRect),
      ask(data.windowRects, "get_capture_window_rects", readRectList),
      ask(data.hoverRect, "capture_hover_rect_at_cursor", readRect),
    ]);
    if (!live()) return;
    this.defaultRect = defaultRect;
    this.windowRects = windowRects ?? [];
    this.windowRectsLoaded = windowRects !== null;

    await this.host.rendered();
    if (!live()) return;
    try {
      await invoke("show_capture_window", { generation: g });
      this.mark("acknowledged");
    } catch (error) {
      if (!live()) return;
      console.error("Failed to show capture overlay:", error);
    }
    if (!live()) return;

    await this.stableViewport(staleKey, live);
    if (!live()) return;
    const viewport = this.deps.readViewport();
    this.set({ viewport });
    this.resetToDefault();
    if (initialHover) this.set({ selection: clampRect(initialHover, viewport.width, viewport.height) });
    this.set({ ready: true });
    this.replayEarlyPress();
    // Window picking starts from where the pointer went while the page got ready.
    if (this.lastPointer) void this.hoverLookup(this.lastPointer);
    this.tryPending();
  }

  private replayEarlyPress(): void {
    const early = this.earlyPress;
    this.earlyPress = null;
    if (!early || !this.pointerDown(early.down, 0)) return;
    this.pointerMove(early.last);
    if (early.released) this.pointerUp(early.up);
  }

  /** Waits until the window has settled on the captured monitor (at most eight frames). */
  private async stableViewport(staleKey: string, live: () => boolean): Promise<void> {
    let state = SAMPLER_START;
    for (let index = 0; index < MAX_SAMPLES; index++) {
      await this.deps.nextFrame();
      if (!live()) return;
      const viewport = this.deps.readViewport();
      this.set({ viewport });
      state = sampleViewport(state, viewportKey(viewport), staleKey, index);
      if (state.accepted) return;
    }
  }

  // ---- the frozen frame ----

  /**
   * The frozen frame is on the screen (natively, beneath the page), or none is expected: the
   * host learns it, and the page draws its marker, which lets the frame go beneath its chrome.
   */
  private frameShown(): void {
    this.host.frameReady();
    if (!this.view.markerShown) {
      this.set({ markerShown: true });
      void this.reportPainted();
    }
    const steps = this.steps;
    if (!steps || steps.ms.shown !== undefined) return;
    this.mark("shown");
    journal("capture", "capture frame shown", { generation: steps.generation, ms: steps.ms });
  }

  /** Once the chrome with its marker is painted, the native side may start its later work. */
  private async reportPainted(): Promise<void> {
    const session = this.session;
    const generation = this.currentGeneration;
    await this.host.rendered();
    await this.deps.animationFrame();
    await this.deps.animationFrame();
    if (session !== this.session) return;
    this.mark("painted");
    if (this.steps) journal("capture", "capture frame painted", { generation, ms: this.steps.ms });
    invoke("show_capture_window", { generation, framePainted: true }).catch((error) => {
      if (session === this.session) console.warn("Failed to report the capture chrome painted:", error);
    });
  }

  private mark(step: FrameStep): void {
    const steps = this.steps;
    if (steps && steps.ms[step] === undefined) steps.ms[step] = Math.round(this.deps.now() - steps.at);
  }

  private bufferArrived(): void {
    if (!this.mounted) return;
    this.bufferReady = true;
    this.mark("buffer");
    if (this.currentGeneration >= 0) this.frameShown();
    this.tryPending();
  }

  private frameAvailable(): boolean {
    return !this.host.expectFreeze() || this.bufferReady;
  }

  // ---- selection ----

  private fallbackRect(): Rect {
    const { width, height } = this.view.viewport;
    return this.defaultRect ? clampRect(this.defaultRect, width, height) : { x: 0, y: 0, width, height };
  }

  /** Back to window picking, starting from the default selection. */
  private resetToDefault(): void {
    const fallback = this.fallbackRect();
    const selection = this.view.selection && !differs(this.view.selection, fallback) ? this.view.selection : fallback;
    this.set({ selection, autoSnap: true });
  }

  private pickedWindow(p: Point): Rect | null {
    const { width, height } = this.view.viewport;
    const hit = windowAt(this.windowRects, p, width, height);
    return isUsable(hit) ? hit : null;
  }

  private cancelHover(): void {
    this.hoverSeq++;
    this.hoverPoint = null;
    if (this.hoverTimer !== null) clearTimeout(this.hoverTimer);
    this.hoverTimer = null;
  }

  private scheduleHover(p: Point): void {
    this.hoverPoint = p;
    if (this.hoverTimer !== null) return;
    const wait = Math.max(0, CAPTURE_TIMINGS.hoverThrottle - (this.deps.now() - this.lastHoverAt));
    this.hoverTimer = setTimeout(() => {
      this.hoverTimer = null;
      const point = this.hoverPoint;
      this.hoverPoint = null;
      if (point) void this.hoverLookup(point);
    }, wait);
  }

  private hoverAllowed(): boolean {
    const v = this.view;
    return v.ready && v.autoSnap && !v.drag && !v.busy;
  }

  private async hoverLookup(p: Point): Promise<void> {
    if (!this.hoverAllowed()) return;
    this.lastHoverAt = this.deps.now();
    const seq = ++this.hoverSeq;
    const session = this.session;
    let rect: Rect | null;
    if (this.windowRectsLoaded) {
      rect = windowAt(this.windowRects, p, this.view.viewport.width, this.view.viewport.height);
    } else {
      rect = await answerOr(invoke<unknown>("capture_hover_rect", { x: p.x, y: p.y }).then(readRect), null);
    }
    if (seq !== this.hoverSeq || session !== this.session || !this.hoverAllowed()) return;
    const { width, height } = this.view.viewport;
    const clamped = rect ? clampRect(rect, width, height) : null;
    const next = isUsable(clamped) ? clamped : this.fallbackRect();
    if (!this.view.selection || differs(next, this.view.selection)) this.set({ selection: next });
  }

  /** A primary-button press; answers whether the page takes the pointer. */
  pointerDown(p: Point, button: number): boolean {
    const v = this.view;
    if (button === 0 && !v.ready && !v.busy && !this.earlyPress) {
      this.earlyPress = { down: p, last: p, released: false };
      return true;
    }
    if (button !== 0 || !v.ready || v.busy) return false;
    this.lastPointer = p;
    if (v.autoSnap) {
      const picked = this.pickedWindow(p);
      const selection = picked ?? (this.windowRectsLoaded ? this.fallbackRect() : v.selection);
      this.cancelHover();
      this.set({
        errorText: "",
        selection,
        autoSnap: false,
        drag: { type: "new", start: p, keepIfUnmoved: true, moved: false },
      });
      return true;
    }
    let drag: Drag;
    const handle = v.selection ? handleAt(v.selection, p.x, p.y) : null;
    if (v.selection && handle) drag = { type: "resize", start: p, origin: v.selection, handle };
    else if (v.selection && contains(v.selection, p.x, p.y)) drag = { type: "move", start: p, origin: v.selection };
    else drag = { type: "new", start: p, keepIfUnmoved: false, moved: false };
    this.set({ errorText: "", drag });
    return true;
  }

  pointerMove(p: Point): void {
    const v = this.view;
    if (!v.ready) {
      if (this.earlyPress && !this.earlyPress.released) this.earlyPress.last = p;
      else this.lastPointer = p;
      return;
    }
    this.lastPointer = p;
    const { width: W, height: H } = v.viewport;
    const drag = v.drag;
    if (!drag) {
      const pointerOverSelection = !!v.selection && contains(v.selection, p.x, p.y);
      if (v.autoSnap) {
        if (v.hoverHandle || pointerOverSelection !== v.pointerOverSelection) {
          this.set({ hoverHandle: null, pointerOverSelection });
        }
        this.scheduleHover(p);
      } else {
        const hoverHandle = v.selection ? handleAt(v.selection, p.x, p.y) : null;
        if (hoverHandle !== v.hoverHandle || pointerOverSelection !== v.pointerOverSelection) {
          this.set({ hoverHandle, pointerOverSelection });
        }
      }
      return;
    }
    const dx = p.x - drag.start.x;
    const dy = p.y - drag.start.y;
    if (drag.type === "new") {
      const r = clampRect(normalise(drag.start, p), W, H);
      if (r.width < 2 && r.height < 2) return;
      this.set({ drag: drag.moved ? drag : { ...drag, moved: true }, selection: r, hoverHandle: null });
    } else if (drag.type === "move") {
      this.set({ selection: moveRect(drag.origin, dx, dy, W, H), hoverHandle: null });
    } else {
      this.set({ selection: resizeRect(drag.origin, drag.handle, dx, dy, W, H), hoverHandle: null });
    }
  }

  /**
   * Release (at `p`) or cancel (no point) of the pointer: the drag ends. The release point counts
   * as the drag's last move: the browser may fold a move into the release that follows it.
   */
  pointerUp(p?: Point): void {
    const early = this.earlyPress;
    if (early && !early.released) {
      if (p) early.last = p;
      early.released = true;
      early.up = p ?? early.last;
      return;
    }
    if (!this.view.drag) return;
    if (p) this.pointerMove(p);
    const drag = this.view.drag;
    if (!drag) return;
    this.set({ drag: null });
    if (drag.type === "new" && !drag.moved) {
      if (!drag.keepIfUnmoved) this.set({ selection: null });
      return;
    }
    const selection = this.view.selection;
    if (selection && !isUsable(selection)) {
      if (drag.type === "new" && drag.keepIfUnmoved) this.resetToDefault();
      else this.set({ selection: null });
    }
  }

  /** The right button: back to window picking. */
  contextMenu(): void {
    if (!this.view.ready || this.view.busy) return;
    this.cancelHover();
    this.set({ drag: null });
    this.resetToDefault();
    if (this.lastPointer) this.scheduleHover(this.lastPointer);
  }

  private viewportChanged(): void {
    const viewport = this.deps.readViewport();
    if (viewportKey(viewport) === viewportKey(this.view.viewport)) return;
    this.set({ viewport });
    if (!this.view.autoSnap) return;
    if (this.lastPointer) this.scheduleHover(this.lastPointer);
    else this.resetToDefault();
  }

  // ---- keys and actions ----

  /** A key-down seen before anything else on the page; answers whether it was consumed. */
  keyDown(event: CaptureKey): boolean {
    if (event.key === "Escape") {
      this.cancel();
      return true;
    }
    if (!this.view.ready) return false;
    const copyKey = event.key === "Enter" || ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "c");
    if (!copyKey) return false;
    if (canAct(this.view)) void this.act("copy");
    return true;
  }

  copy(): Promise<void> {
    return this.act("copy");
  }

  pin(): Promise<void> {
    return this.act("pin");
  }

  private pinRequested(g: number | null): void {
    if (g === null || g !== this.currentGeneration || !this.view.ready) return;
    void this.act("pin");
  }

  private tryPending(): void {
    const action = this.pendingAction;
    if (!action || this.inFlight || !this.frameAvailable()) return;
    this.pendingAction = null;
    this.set({ busy: false });
    void this.act(action);
  }

  private async act(action: CaptureAction): Promise<void> {
    const v = this.view;
    if (!v.ready && !v.busy && canAct(v)) {
      // The bar shows from the first frame: a button pressed before the page is ready acts then.
      this.pendingAction = action;
      return;
    }
    if (!v.ready || v.busy || this.inFlight || !canAct(v) || !v.selection) return;
    if (!this.frameAvailable()) {
      // Copy pressed before the frozen frame exists: it runs once the frame arrives.
      this.pendingAction = action;
      this.set({ busy: true, errorText: "" });
      return;
    }
    const session = this.session;
    const generation = this.currentGeneration;
    this.inFlight = true;
    this.set({ busy: true, errorText: "", viewport: this.deps.readViewport() });
    try {
      await this.host.rendered();
      if (session !== this.session) return;
      const { selection, viewport } = this.view;
      if (!selection) throw new Error("no selection");
      const args = {
        generation,
        selection: { x: selection.x, y: selection.y, width: selection.width, height: selection.height },
        viewportWidth: viewport.width,
        viewportHeight: viewport.height,
      };
      if (action === "copy") {
        await invoke("capture_copy", args);
        if (session === this.session) this.set({ busy: false });
      } else {
        this.startPinSafety(generation);
        // On success the page stays busy: the capture ends when the pin window takes over.
        await invoke("capture_pin", args);
      }
    } catch (error) {
      if (session !== this.session) return;
      console.error("Screenshot action failed:", error);
      this.stopPinSafety();
      this.set({ errorText: CAPTURE_FAILED, busy: false });
    } finally {
      if (session === this.session) this.inFlight = false;
    }
  }

  private startPinSafety(generation: number): void {
    this.stopPinSafety();
    this.pinSafetyTimer = setTimeout(() => {
      this.pinSafetyTimer = null;
      this.set({ busy: false });
      void ignoreFailure(invoke("hide_capture_window", { generation }));
    }, CAPTURE_TIMINGS.pinSafety);
  }

  private stopPinSafety(): void {
    if (this.pinSafetyTimer !== null) clearTimeout(this.pinSafetyTimer);
    this.pinSafetyTimer = null;
  }

  /** Escape or the Cancel button: ends the capture on the native side. */
  cancel(): void {
    const own = this.currentGeneration >= 0 ? this.currentGeneration : this.host.generation();
    if (own === null || !Number.isFinite(own)) return;
    this.pendingAction = null;
    this.inFlight = false;
    this.stopPinSafety();
    this.set({ busy: false });
    void ignoreFailure(invoke("capture_cancel", { generation: own }));
  }

  // ---- plumbing ----

  private set(change: Partial<CaptureView>): void {
    this.view = { ...this.view, ...change };
    if (this.mounted) this.host.publish(this.view);
  }

  private async loadPinShortcut(): Promise<void> {
    // Without the configuration the default label stays.
    const config = await answerOr(invoke<{ shortcuts?: { pinFromClipboard?: unknown } } | null>("get_config"), null);
    const label = config?.shortcuts?.pinFromClipboard;
    if (this.mounted && typeof label === "string") this.set({ pinShortcutLabel: label.trim() });
  }
}
