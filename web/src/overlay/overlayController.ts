// What the overlay page's drawing layer does on the native side's events and the toolbar's actions:
// mode changes, clearing with a snapshot first, restoring, the whiteboard, the capture ink hand-off,
// copies and the state sent to the toolbar. The component wires events and pointers to it.
import { afterViewRenewal, emit, invoke, NATIVE_DOM_EVENTS, NATIVE_EVENTS, PAGE_EVENTS, viewRenewing } from "../bridge";
import type { DrawingEngine, EngineState } from "../drawing";
import type { DrawingAction } from "../drawing/model/types";
import { actionsToJSON, parseActionsJSON } from "../drawing";
import {
  resolveAngleSnapStep,
  resolveAutoRevertToPen,
  resolveDefaultEntryMode,
  resolveEraserMode,
  resolveInkTaper,
  resolveLaserMode,
  resolveLineWidths,
  resolvePreserveDrawings,
  resolveWhiteboardBackground,
  resolveWhiteboardPreserveDrawings,
  shouldClearWhiteboardOnEntry,
  toolOnDrawingEntry,
  whiteboardBackgroundColor,
  type DefaultEntryMode,
  type GeneralSettings,
} from "../config/settingsValues";
import { t as tText } from "../i18n";
import { journalAction, journalSession } from "../diagnostics/journal";
import { shiftActionsJSON, shiftDrawing } from "./drawingShift";
import { LineWidthSaver } from "./lineWidths";
import { answerOr, ignoreFailure } from "../page/failures";
import type { TextOutline } from "../drawing/tables/textOutline";
import { sendOverlayState, type OverlayStateSync } from "../toolbar/overlayBridge";
import type { OverlayModeName } from "../bridge/overlayModes";
import { isLayerHidden } from "./modes";
import { isOverlayMode } from "../bridge/overlayModes";
import { browserViewport } from "../drawing/engine/browserLayout";
import { Subscriptions } from "../page/subscriptions";
import { OVERLAY_STATE_REQUEST, TOOLBAR_ACTION } from "../toolbar/overlayBridge";
import { FOLLOW_EVENTS, FollowToggle, type FollowEvent } from "./follow";
import { FollowedInk } from "./followedInk";
import { overlayMonitorArea } from "./monitorArea";
import { drawingPoints, MAX_PAGES, PageBook } from "./pages";
import { submitCaptureInk } from "./captureInk";
import { KeptSnapshots, type PendingSnapshot } from "./keptSnapshots";
import { ScreenCopies } from "./screenCopies";
import { waitForFrames } from "../page/frames";

/** The longest the toolbar's state waits for the overlay's frame. */
const FRAME_WAIT_LIMIT_MS = 100;
import { EXPORTED_TOAST_MS, OverlayToast } from "./toast/overlayToast";


export interface OverlaySettings {
  defaultEntry: DefaultEntryMode;
  whiteboardColor: string;
  autoRevertToPen: boolean;
  preserveDrawings: boolean;
  whiteboardPreserveDrawings: boolean;
}

const DEFAULT_OVERLAY_SETTINGS: OverlaySettings = {
  defaultEntry: "screen",
  whiteboardColor: "#FFFFFF",
  autoRevertToPen: false,
  preserveDrawings: false,
  whiteboardPreserveDrawings: true,
};

/** The component-side view of the controller (what it draws differently). */
export interface OverlayView {
  active: boolean;
  clickThrough: boolean;
  whiteboard: boolean;
  captureInProgress: boolean;
}

/** Settings from the configuration's general part; anything missing keeps its default. */
export function overlaySettingsFrom(general: GeneralSettings): OverlaySettings {
  return {
    defaultEntry: resolveDefaultEntryMode(general) === "whiteboard" ? "whiteboard" : "screen",
    whiteboardColor: whiteboardBackgroundColor(resolveWhiteboardBackground(general)) ?? "#FFFFFF",
    autoRevertToPen: resolveAutoRevertToPen(general) === true,
    preserveDrawings: resolvePreserveDrawings(general),
    whiteboardPreserveDrawings: resolveWhiteboardPreserveDrawings(general),
  };
}

/** What the page's editing and pointer input give the controller to drive while it is mounted. */
export interface OverlayPageParts {
  editing: {
    /** Follows the page's events of its own from the controller's mount to its unmount. */
    mount(): void;
    unmount(): void;
    captureStarted(): void;
    applyGeneral(general: GeneralSettings): void;
    modeChanged(name: OverlayModeName, from: OverlayModeName): void;
    toolbarAction(payload: unknown): void;
  };
  input: { up(e: PointerEvent): void; finish(e: PointerEvent | null, autoRevert?: boolean): void };
}

/** The capture generation a "capture-prepare" names ({generation}), if any. */
function prepareGeneration(payload: unknown): number | undefined {
  if (typeof payload === "object" && payload !== null) {
    const generation = (payload as { generation?: unknown }).generation;
    if (typeof generation === "number") return generation;
  }
  return undefined;
}

/** The number of records of a drawing's JSON text; none when it does not parse. */
function recordCount(data: string): number | undefined {
  try {
    const parsed: unknown = JSON.parse(data);
    return Array.isArray(parsed) ? parsed.length : 0;
  } catch {
    return undefined;
  }
}

/**
 * Sends a drawing (its JSON text, of `strokes` records) to the snapshot store; resolves once it is
 * written. A text that does not parse is not sent. A caller that knows the count saves reading a
 * large drawing's text once more.
 */
function saveDrawing(data: string, thumb: string, autosave: boolean, keep?: number, strokes = recordCount(data)): Promise<void> {
  if (strokes === undefined) return Promise.resolve();
  // `keep`: the snapshot being restored, which the store must not prune to make room for this one.
  const args = keep === undefined ? { data, thumb, strokes, autosave } : { data, thumb, strokes, autosave, keep };
  return invoke("save_snapshot", args).then(
    () => undefined,
    (error) => console.error("Failed to keep a snapshot:", error),
  );
}

export class OverlayController {
  settings: OverlaySettings = DEFAULT_OVERLAY_SETTINGS;
  readonly widthSaver: LineWidthSaver;
  readonly pages: PageBook;
  /** The overlay's one toast: the editing layer's tips and this controller's messages share it. */
  readonly toast = new OverlayToast();
  readonly follow = new FollowToggle((text) => this.showToast(text));
  private readonly followedInk: FollowedInk;
  readonly copies: ScreenCopies;
  private view: OverlayView = { active: false, clickThrough: false, whiteboard: false, captureInProgress: false };
  private lastMode: OverlayModeName = "hidden";
  private handingOff = false;
  /** A snapshot restored while hidden: the next entry into drawing mode keeps it. */
  private keepRestored = false;
  /** The drawing as the last restore left it. */
  private restoredData: string | null = null;
  private lastSync = "";
  /** The kept drawing being brought back at start; a quit meanwhile waits for it. */
  private keptDrawingRestore: Promise<void> = Promise.resolve();
  private listeners = new Set<() => void>();
  private finishers: (() => void)[] = [];
  private committers = new Set<() => void>();
  private readonly snapshots: KeptSnapshots;
  /** The toolbar's state waits for the view's renewal; `true` when a forced send is among the calls. */
  private syncWaiting: boolean | null = null;
  /** The text tool's outline, as the toolbar shows it. */
  textOutline: TextOutline | null = null;
  private subscriptions: Subscriptions | null = null;
  private parts: OverlayPageParts | null = null;

  constructor(readonly engine: DrawingEngine) {
    this.snapshots = new KeptSnapshots(
      (snapshot) => this.writeSnapshot(snapshot),
      // After the renewal, and after what else waited for it (the toolbar's state).
      (run) => afterViewRenewal(() => setTimeout(run, 0)),
    );
    // Records an undo brings back may be edited next: a snapshot still waiting is made before
    // any input can edit them, once the undo's frame is painted.
    engine.subscribe(() => {
      const actions = engine.model.actions;
      if (actions.length > 0 && this.snapshots.holds(actions[0]))
        this.snapshots.flushSoon((run) => void waitForFrames(1, FRAME_WAIT_LIMIT_MS).then(() => setTimeout(run, 0)));
    });
    this.widthSaver = new LineWidthSaver(() => engine.getState().lineWidths);
    this.pages = new PageBook(engine);
    this.followedInk = new FollowedInk(engine.model);
    this.copies = new ScreenCopies(engine, {
      toast: this.toast,
      whiteboard: () => this.view.whiteboard,
      whiteboardColor: () => this.settings.whiteboardColor,
      capturing: (on) => this.update({ captureInProgress: on }),
    });
  }

  /** The overlay mode last announced by the native side. */
  get mode(): OverlayModeName {
    return this.lastMode;
  }

  getView(): OverlayView {
    return this.view;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private update(change: Partial<OverlayView>): void {
    this.view = { ...this.view, ...change };
    for (const listener of this.listeners) listener();
  }

  get drawingInput(): boolean {
    return this.view.active && !this.view.clickThrough;
  }

  /**
   * The page is up: reads the configuration, brings back the kept drawing and follows the native
   * side's, the toolbar's and the settings window's events until `unmount`.
   */
  mount(parts: OverlayPageParts): void {
    const subs = new Subscriptions();
    this.subscriptions = subs;
    this.parts = parts;
    const { editing, input } = parts;
    const engine = this.engine;
    editing.mount();
    invoke<{ general?: GeneralSettings } | null>("get_config")
      .then((config) => {
        if (subs.disposed) return;
        this.applyGeneral(config?.general);
        engine.setLineWidths(resolveLineWidths(config?.general));
        void this.restoreKeptDrawing();
      })
      .catch((error) => console.error("Failed to get initial config:", error));

    void subs
      .listen<unknown>(NATIVE_EVENTS.overlayModeChanged, (name) => {
        if (!isOverlayMode(name)) return;
        const from = this.mode;
        this.modeChanged(name);
        editing.modeChanged(name, from);
      })
      .then((listening) => {
        // The shortcut may have been pressed while this page was still loading.
        if (listening) void ignoreFailure(emit(PAGE_EVENTS.overlayModeRequest, null));
      });
    void subs.listen<unknown>(NATIVE_EVENTS.clearDrawing, (payload) => this.clearDrawingEvent(payload));
    // The line widths stay as the page chose them: the page itself is their writer.
    void subs.listen<{ general?: GeneralSettings } | null>(NATIVE_EVENTS.configChanged, (config) => this.applyGeneral(config?.general));
    void subs.listen<unknown>(NATIVE_EVENTS.overlayGeometryChanged, () => {
      if (!engine.layoutReady || !engine.canvasesMatch(browserViewport())) void engine.settleLayout();
    });
    void subs.listen<unknown>(NATIVE_EVENTS.overlayOriginMoved, (payload) => this.originMoved(payload));
    // A capture's start comes as an event, or dispatched on the page when it must act at once.
    const capturePrepare = (payload: unknown) => {
      editing.captureStarted();
      void this.captureHandoff(prepareGeneration(payload));
    };
    void subs.listen<unknown>(NATIVE_EVENTS.capturePrepare, capturePrepare);
    void subs.listen<unknown>(PAGE_EVENTS.restoreSnapshot, (payload) => this.restoreSnapshot(payload));
    void subs.listen<unknown>(NATIVE_EVENTS.quitting, () => void this.keepDrawingForQuit());
    void subs.listen<unknown>(TOOLBAR_ACTION, (action) => editing.toolbarAction(action));
    void subs.listen<unknown>(OVERLAY_STATE_REQUEST, () => this.syncState(true));
    for (const name of FOLLOW_EVENTS) void subs.listen<unknown>(name, (payload) => this.followEvent(name, payload));

    subs.on(window, NATIVE_DOM_EVENTS.capturePrepare, (event) => capturePrepare((event as CustomEvent).detail));
    const onPointerUp = (e: Event) => input.up(e as PointerEvent);
    subs.on(window, "pointerup", onPointerUp);
    subs.on(window, "pointercancel", onPointerUp);
  }

  /** The page goes: its subscriptions end, a stroke under way is let go and the widths are saved. */
  unmount(): void {
    void this.snapshots.flush();
    this.parts?.editing.unmount();
    this.subscriptions?.dispose();
    this.subscriptions = null;
    this.parts?.input.finish(null, false);
    this.parts = null;
    this.widthSaver.flush();
    this.toast.dismiss();
    this.listeners.clear();
  }

  /** The one place that applies the configuration's general part: to the engine, the overlay and the editing. */
  applyGeneral(general: GeneralSettings): void {
    this.settings = overlaySettingsFrom(general);
    this.engine.setEraserMode(resolveEraserMode(general) === "object" ? "object" : "stroke");
    this.engine.setLaserMode(resolveLaserMode(general));
    this.engine.setInkTaper(Boolean(resolveInkTaper(general)));
    this.engine.setAngleSnapStep(resolveAngleSnapStep(general));
    this.parts?.editing.applyGeneral(general);
  }

  showToast(text: string): void {
    this.toast.message(text);
  }

  dismissToast(): void {
    this.toast.dismiss();
  }

  /**
   * Adds what ends a layer's running interaction (a stroke, a drag) as a release would. The last
   * layer added, the one above, finishes first.
   */
  onFinishInteractions(finish: () => void): () => void {
    this.finishers.unshift(finish);
    return () => {
      this.finishers = this.finishers.filter((f) => f !== finish);
    };
  }

  finishInteractions(): void {
    for (const finish of [...this.finishers]) finish();
  }

  private clearSelection(): void {
    if (this.engine.model.selection.length === 0) return;
    this.engine.model.selection = [];
    this.engine.notify();
  }

  private hardReset(reason: string): void {
    this.engine.hardReset();
    journalAction("canvas hard reset", { reason });
  }

  private syncWhiteboard(active: boolean): void {
    invoke("set_whiteboard_mode", { active }).catch((error) => console.error("Failed to sync whiteboard mode:", error));
  }

  // ---- overlay modes ----

  modeChanged(name: OverlayModeName): void {
    const from = this.lastMode;
    // Every way out of drawing keeps what is typed into an open text box, before the box goes
    // and before the drawing is kept or emptied.
    if (name !== "drawing") this.commitEdits();
    journalSession("overlay mode changed", { from, to: name });
    this.lastMode = name;
    this.update({ active: name === "drawing", clickThrough: name === "penetration" });
    if (isLayerHidden(name)) {
      this.engine.rememberStaleViewport();
      this.finishInteractions();
      this.widthSaver.flush();
      this.update({ whiteboard: false });
      this.syncWhiteboard(false);
      if (this.settings.preserveDrawings || this.keepRestored) this.clearSelection();
      else {
        // Hiding empties the drawing: like a clear, it can be recovered from the snapshots.
        void this.keepSnapshot(true);
        this.hardReset("exit-drawing");
      }
    } else if (name === "drawing") {
      if (isLayerHidden(from)) {
        const entryTool = toolOnDrawingEntry(this.settings.autoRevertToPen);
        if (entryTool) this.engine.setTool(entryTool);
        if (this.settings.defaultEntry === "whiteboard") this.enterWhiteboard(true);
        else this.syncWhiteboard(false);
      }
      this.keepRestored = false;
      void this.engine.settleLayout();
    } else {
      this.finishInteractions();
      this.clearSelection();
    }
    this.syncState(true);
  }

  /** Following's outcomes: told to the user, and the ink drawn from the lock on goes with the window. */
  followEvent(name: FollowEvent, payload: unknown = null): void {
    if (name === NATIVE_EVENTS.followLocked) this.followedInk.lock();
    else if (name === NATIVE_EVENTS.followStopped || name === NATIVE_EVENTS.followLost) this.followedInk.release();
    this.follow.event(name, payload);
  }

  /**
   * "overlay-origin-moved": the overlay window moved on the screen and the drawing moves by {dx, dy}
   * to stay where it was on the screen, on every page. With `withFollowedWindow` the followed window
   * moved the overlay: what was drawn on it while following goes along and stays put on the
   * overlay. A stroke under way ends first.
   */
  originMoved(payload: unknown): void {
    const move =
      payload !== null && typeof payload === "object"
        ? (payload as { dx?: unknown; dy?: unknown; withFollowedWindow?: unknown })
        : {};
    const { dx, dy } = move;
    if (typeof dx !== "number" || typeof dy !== "number" || !Number.isFinite(dx) || !Number.isFinite(dy)) return;
    if (dx === 0 && dy === 0) return;
    this.flushSnapshotsOfShownRecords();
    this.finishInteractions();
    const withWindow = move.withFollowedWindow === true && this.followedInk.following;
    shiftDrawing(this.engine, dx, dy, withWindow ? this.followedInk.staysOnOverlay() : undefined);
    const shift = (text: string) => shiftActionsJSON(text, dx, dy);
    this.pages.mapStored(shift);
    // A restored drawing that was only moved is still the one restored.
    if (this.restoredData !== null) this.restoredData = shift(this.restoredData);
    this.syncState();
  }

  // ---- clearing, snapshots ----

  /**
   * Keeps the drawing as it is now as a snapshot; nothing for an empty canvas, and no autosave of
   * a restored snapshot that has not changed since (it is offered again only when it was not
   * restored). What the caller does next (a clear, a reset) shows first: the snapshot is made from
   * the records taken here once the view has shown it (`flushSnapshots` makes it at once).
   * Resolves once it is written. `step` hears each long step done (a large drawing's text, its
   * thumbnail).
   */
  keepSnapshot(autosave: boolean, keep?: number, evenIfRestored = false, step?: () => void): Promise<void> {
    const records = this.engine.model.actions;
    if (records.length === 0) return Promise.resolve();
    const unless = autosave && !evenIfRestored ? this.restoredData : null;
    return this.snapshots.keep({ records: [...records], autosave, keep, unless, step });
  }

  /** Writes every snapshot still waiting to be made now; resolves once they are written. */
  flushSnapshots(): Promise<void> {
    return this.snapshots.flush();
  }

  /**
   * Input that may edit records (a press, a key, the drawing moved) comes first: the snapshots
   * of records back in the drawing are written before it acts.
   */
  flushSnapshotsOfShownRecords(): void {
    void this.snapshots.flushIfDue();
  }

  private writeSnapshot({ records, autosave, keep, unless, step }: PendingSnapshot): Promise<void> {
    const data = actionsToJSON(records);
    if (data === "[]" || (unless != null && data === unless)) return Promise.resolve();
    step?.();
    let thumb = "";
    try {
      thumb = this.engine.thumbnailOf(records) ?? "";
    } catch {
      thumb = "";
    }
    step?.();
    return saveDrawing(data, thumb, autosave, keep, records.length);
  }

  /** Adds what commits an edit under way (an open text box) into the drawing. */
  onCommitEdits(commit: () => void): () => void {
    this.committers.add(commit);
    return () => this.committers.delete(commit);
  }

  /** Commits what is being edited (an open text box) into the drawing; no editor stays open. */
  commitEdits(): void {
    for (const commit of [...this.committers]) commit();
  }

  /**
   * The program is quitting: the drawing still shown (or kept hidden) becomes the automatic
   * snapshot, as hiding makes it, so the next start offers it (and with keep drawings on shows it
   * again; a restored drawing too: the store writes no second copy of a snapshot it holds). Every
   * other page that holds ink is kept as a snapshot of its own first, so the shown one is the
   * newest. An open text box is committed before. With keep drawings on an empty canvas leaves
   * nothing to show. The native side hears each step, and how many points it all holds (a large
   * drawing's single steps outlast the quit's limit), and, once all is written, that it is kept.
   */
  async keepDrawingForQuit(): Promise<void> {
    const step = (size: { points: number } | null = null) => void ignoreFailure(emit(PAGE_EVENTS.keepingDrawing, size));
    try {
      step();
      // An empty canvas before the kept drawing is back is not the user's clear.
      await this.keptDrawingRestore;
      this.commitEdits();
      this.finishInteractions();
      this.widthSaver.flush();
      // What a clear or a leave took away just before is older than what is kept now.
      await this.snapshots.flush();
      const others = this.pages.otherPages();
      step({ points: others.reduce((sum, page) => sum + drawingPoints(page.records), drawingPoints(this.engine.model.actions)) });
      for (const page of others) {
        const thumb = this.pageThumbnail(page.records);
        step();
        await saveDrawing(page.text, thumb, false, undefined, page.records.length);
        step();
      }
      if (this.engine.model.actions.length > 0) {
        const kept = this.keepSnapshot(true, undefined, true, step);
        await this.snapshots.flush();
        await kept;
      } else if (this.settings.preserveDrawings) await ignoreFailure(invoke("clear_autosave"));
    } finally {
      await ignoreFailure(emit(PAGE_EVENTS.drawingKept, null));
    }
  }

  /** The thumbnail of a page not shown, painted from its records; empty when it cannot be. */
  private pageThumbnail(records: readonly DrawingAction[]): string {
    try {
      return this.engine.thumbnailOf(records) ?? "";
    } catch {
      return "";
    }
  }

  /** At start, with keep drawings on: the drawing kept at the last quit is shown again. */
  restoreKeptDrawing(): Promise<void> {
    this.keptDrawingRestore = this.bringBackKeptDrawing().catch(() => undefined);
    return this.keptDrawingRestore;
  }

  private async bringBackKeptDrawing(): Promise<void> {
    if (!this.settings.preserveDrawings || this.engine.model.actions.length > 0) return;
    const kept = await answerOr(invoke<{ id: number } | null>("check_autosave"), null);
    if (!kept) return;
    const record = await answerOr(invoke<{ data: string }>("read_snapshot", { id: kept.id }), null);
    if (!record) return;
    const engine = this.engine;
    const drewMeanwhile = engine.model.actions.length > 0 || engine.model.undoStack.length > 0 || engine.activeStroke !== null;
    if (!drewMeanwhile) {
      this.restoreSnapshot({ data: record.data, id: kept.id });
      return;
    }
    // Drawing began before the kept drawing was back: it goes under what was drawn since (a
    // stroke under way goes on), which stays in the order it was drawn.
    const laid = engine.restoreUnder(record.data);
    if (laid === 0) return;
    this.restoredData = actionsToJSON(engine.model.actions.slice(0, laid));
    journalAction("snapshot restored", {});
    this.syncState();
  }

  /** Toolbar "clearAll": a snapshot first, then an undoable clear, journalled with `reason`. */
  clearWithSnapshot(reason: string): void {
    this.clearKeepingSnapshot();
    journalAction("canvas cleared", { reason });
  }

  private clearKeepingSnapshot(): void {
    this.commitEdits();
    this.finishInteractions();
    void this.keepSnapshot(true);
    this.engine.clearAll();
    this.syncState();
  }

  clearDrawingEvent(payload: unknown): void {
    this.commitEdits();
    // The clear shortcut sends true and has journalled "canvas cleared" as it fired: one line a key.
    if (payload === true) this.clearKeepingSnapshot();
    else if ((payload === null || payload === undefined) && this.keepRestored && !this.view.active) {
      // The reset of a new drawing session: a snapshot restored while hidden is what it shows.
      this.finishInteractions();
    } else {
      this.finishInteractions();
      void this.keepSnapshot(true);
      this.hardReset("clear-drawing-event");
      this.syncState();
    }
  }

  /** Replaces the drawing with a snapshot's; the drawing it replaces is kept as a snapshot first. */
  restoreSnapshot(payload: unknown): void {
    const record = payload !== null && typeof payload === "object" ? (payload as { data?: unknown; id?: unknown }) : {};
    const data = record.data;
    if (typeof data !== "string") return;
    const id = Number.isSafeInteger(record.id) ? (record.id as number) : undefined;
    try {
      if (!parseActionsJSON(data)) return;
      this.commitEdits();
      this.finishInteractions();
      if (this.engine.model.actions.length > 0) void this.keepSnapshot(false, id);
      if (!this.engine.restoreActions(data)) return;
      this.restoredData = this.engine.exportActionsJSON();
      if (!this.view.active) this.keepRestored = true;
      journalAction("snapshot restored", {});
      this.syncState();
    } catch {
      // a snapshot that cannot be read leaves the drawing as it was
    }
  }

  // ---- whiteboard ----

  enterWhiteboard(defaultEntry: boolean): void {
    if (this.view.whiteboard) return;
    if (this.view.clickThrough) void ignoreFailure(invoke("exit_penetration_mode"));
    // A drawing restored from a snapshot is kept whatever the settings say.
    const clear = !this.keepRestored && shouldClearWhiteboardOnEntry({
      whiteboardPreserveDrawings: this.settings.whiteboardPreserveDrawings,
      fromDefaultEntry: defaultEntry,
      preserveDrawings: this.settings.preserveDrawings,
      hasDrawings: this.engine.getState().canClear,
    });
    if (clear) {
      // The drawing the whiteboard starts without can be recovered from the snapshots, as a clear's.
      void this.keepSnapshot(true);
      this.hardReset("whiteboard-entry");
    }
    this.update({ whiteboard: true });
    this.syncWhiteboard(true);
    if (!defaultEntry) this.engine.setTool("pen");
    journalSession("whiteboard entered", { fromDefaultEntry: defaultEntry });
    this.showToast(tText("overlay.whiteboardReady"));
    this.syncState();
  }

  exitWhiteboard(): void {
    if (!this.view.whiteboard) return;
    this.update({ whiteboard: false });
    this.syncWhiteboard(false);
    if (!this.settings.whiteboardPreserveDrawings) {
      void this.keepSnapshot(true);
      this.hardReset("whiteboard-exit");
    }
    journalSession("whiteboard exited");
    this.showToast(tText("overlay.whiteboardExit"));
    this.syncState();
  }

  toggleWhiteboard(): void {
    if (this.view.whiteboard) this.exitWhiteboard();
    else this.enterWhiteboard(false);
  }

  // ---- capture hand-off, copies ----

  /** `generation` is the capture that asked ("capture-prepare" names it); it goes back with the ink. */
  async captureHandoff(generation?: number): Promise<void> {
    if (this.handingOff) return;
    const asked = performance.now();
    this.handingOff = true;
    // The capture bakes in the ink as it stands, typed text included.
    this.commitEdits();
    this.update({ captureInProgress: true });
    this.finishInteractions();
    this.clearSelection();
    this.dismissToast();
    try {
      await submitCaptureInk(this.engine, this.view.whiteboard ? this.settings.whiteboardColor : undefined, generation, asked);
    } finally {
      this.handingOff = false;
    }
  }

  captureEnded(): void {
    if (this.view.captureInProgress) this.update({ captureInProgress: false });
  }

  exitDrawing(reason: string): void {
    journalAction("exit drawing", { reason });
    this.finishInteractions();
    invoke("exit_drawing").catch((error) => console.error("Failed to exit drawing:", error));
  }

  // ---- pages ----

  private toastPageNow(): void {
    const { activeIndex } = this.pages.getState();
    this.showToast(tText("pages.pageNow", { n: activeIndex + 1, total: this.pages.pageCount }));
  }

  togglePages(): void {
    if (this.pages.getState().pagesOpen) {
      this.pages.hide();
      return;
    }
    this.pages.show();
    this.toastPageNow();
  }

  newPage(): void {
    this.commitEdits();
    this.finishInteractions();
    if (!this.pages.newPage()) {
      this.showToast(tText("pages.maxReached", { max: String(MAX_PAGES) }));
      return;
    }
    this.toastPageNow();
    this.syncState();
  }

  switchPage(index: number): void {
    this.commitEdits();
    this.finishInteractions();
    if (this.pages.switchTo(index)) this.syncState();
  }

  deletePage(): void {
    this.commitEdits();
    this.finishInteractions();
    // The page goes as a clear does: its drawing is kept as a snapshot first.
    void this.keepSnapshot(true);
    this.pages.deleteCurrent();
    this.toastPageNow();
    this.syncState();
  }

  async exportPage(): Promise<void> {
    try {
      const path = await this.pages.exportCurrent(await overlayMonitorArea());
      this.toast.message(tText("pages.exportedTo", { path: String(path) }), EXPORTED_TOAST_MS);
    } catch (error) {
      console.error("Failed to export page:", error);
      this.showToast(tText("pages.exportFailed"));
    }
  }

  // ---- the toolbar's view of the overlay ----

  /**
   * As `syncState`, once the overlay's next frame has been painted: a key's step shows without
   * the toolbar's render (and its own reset) in the same web process ahead of it.
   */
  syncStateAfterFrame(force = false): void {
    if (viewRenewing() || this.syncWaiting !== null) {
      this.syncState(force);
      return;
    }
    this.syncWaiting = force;
    // A hidden page paints no frames: the time-out sends it all the same.
    void waitForFrames(1, FRAME_WAIT_LIMIT_MS).then(() =>
      setTimeout(() => {
        const forced = this.syncWaiting === true;
        this.syncWaiting = null;
        this.syncState(forced);
      }, 0),
    );
  }

  /** Sends the state to the toolbar when it changed (or always with `force`), in drawing mode or click-through. */
  syncState(force = false): void {
    if (!this.view.active && !this.view.clickThrough) return;
    // The toolbar page shares the overlay's web process: its render and its own reset would hold
    // back the overlay's renewal, so its state goes once that has shown.
    if (viewRenewing() || this.syncWaiting !== null) {
      if (this.syncWaiting === null) {
        this.syncWaiting = force;
        afterViewRenewal(() => {
          const forced = this.syncWaiting === true;
          this.syncWaiting = null;
          this.syncState(forced);
        });
      } else if (force) this.syncWaiting = true;
      return;
    }
    const s: EngineState = this.engine.getState();
    const state: OverlayStateSync = {
      currentTool: s.currentTool,
      currentColor: s.currentColor,
      lineWidth: s.lineWidth,
      textOutline: this.textOutline,
      whiteboardMode: this.view.whiteboard,
      penetrationMode: this.view.clickThrough,
      canUndo: s.canUndo,
      canRedo: s.canRedo,
      canClear: s.canClear,
    };
    const text = JSON.stringify(state);
    if (!force && text === this.lastSync) return;
    this.lastSync = text;
    void ignoreFailure(sendOverlayState(state));
  }
}
