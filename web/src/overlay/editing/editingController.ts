// The overlay's editing layer, wired together: the keyboard map and the toolbar run the action
// table; the pointer input hands presses to the gestures; the tools' looks, the hover, the text
// editor, the toolbar pop-up and the toasts follow the page's events. The overlay controller
// mounts it with its own.
import { emit, getCurrentWindow, invoke, viewportSize } from "../../bridge";
import { addStampAction, DrawingEditor, textSizeForWidth, type DrawingEngine, type InputSample, type ToolId } from "../../drawing";
import { journalAction } from "../../diagnostics/journal";
import { resolveCrosshairCursorStyle, resolveDragMode, resolvePenCursorStyle, resolveToolbarVisibility, type CrosshairCursorStyle, type GeneralSettings, type PenCursorStyle } from "../../config/settingsValues";
import { ignoreFailure } from "../../page/failures";
import { Subscriptions } from "../../page/subscriptions";
import {
  OVERLAY_POINTER_SCREEN,
  parseToolbarAction,
  PIN_POINTER_HOVER,
  TOOLBAR_DRAGGING,
  TOOLBAR_PANEL_HEIGHT,
  TOOLBAR_PANEL_HOVER,
  TOOLBAR_POINTER_UP,
  TOOLBAR_WINDOW_CLOSED,
} from "../../toolbar/overlayBridge";
import { performAction, performToolbarAction, type ActionArg, type ActionContext, type ActionReason, type ActionResult, type OverlayActionId } from "../actions/overlayActions";
import { createOverlayKeyHandler, typedKey, type OverlayKeyHandler, type OverlayKeyState } from "../keys/overlayKeyHandler";
import type { OverlayModeName } from "../../bridge/overlayModes";
import { isLayerHidden } from "../modes";
import type { OverlayController } from "../overlayController";
import type { PointerHooks, PointerInput } from "../pointerInput";
import { ToolbarPopup, type PopupEnv } from "../popup/toolbarPopup";
import { TextEditing } from "../text/textEditing";
import type { OverlayToast } from "../toast/overlayToast";
import { saveGeneralKey } from "./generalSave";
import { EditingGestures } from "./gestures/editingGestures";
import { HoverTracker } from "./hoverTracker";
import { TextEditGesture } from "./gestures/textEdit";
import { SelectionCommands } from "./selectionCommands";
import { ToolStyles } from "./toolStyles";

/** How long a key typed while no text box is open may wait for the double-click typed before it. */
const TYPED_BEFORE_BOX_MS = 2000;

/** What the component needs to draw the editing chrome. */
export interface EditingView {
  penCursorStyle: PenCursorStyle;
  crosshairStyle: CrosshairCursorStyle;
  cursorAllowed: boolean;
  overPin: boolean;
  hoverHandleCursor: string | null;
  moveCursor: boolean;
}

export class EditingController implements ActionContext {
  readonly editor: DrawingEditor;
  readonly text: TextEditing;
  readonly popup: ToolbarPopup;
  readonly keys: OverlayKeyHandler;
  readonly styles: ToolStyles;
  readonly gestures: EditingGestures;
  readonly selection: SelectionCommands;
  readonly hover: HoverTracker;
  readonly textEdit: TextEditGesture;
  cursorAllowed = true;
  pinHover: string | null = null;
  /** The page's capture layer is up: the keys are the capture's. */
  captureActive = false;
  /**
   * Keys typed while no text box was open. The web view sends keys and pointer events to the page
   * in two queues, so keys typed right after a double-click can come before it: the box it opens
   * takes those typed after its release (shortcut keys among them have acted already).
   */
  private typedBeforeBox: { key: string; at: number }[] = [];
  /** When the last press was released, by the display server's clock, as key presses are. */
  private releasedAt: number | undefined;
  private listeners = new Set<() => void>();
  private readonly detach: () => void;
  private subscriptions: Subscriptions | null = null;
  /** The pointer's last place on the screen, told to the toolbar once per frame. */
  private pointerScreen: { x: number; y: number } | null = null;
  private pointerFrame: number | null = null;

  constructor(
    readonly engine: DrawingEngine,
    readonly overlay: OverlayController,
    readonly input: PointerInput,
    popupEnv?: PopupEnv,
  ) {
    this.editor = new DrawingEditor(engine);
    this.text = new TextEditing(engine);
    this.popup = new ToolbarPopup(popupEnv ?? this.browserPopupEnv());
    const changed = () => this.changed();
    this.styles = new ToolStyles(engine, this.editor.stamps, this.toast, changed);
    this.gestures = new EditingGestures(engine, this.editor, {
      mayErase: () => overlay.drawingInput && !this.textEdit.running,
      erasing: () => this.popup.close(),
      changed,
      ended: () => overlay.syncState(),
    });
    this.selection = new SelectionCommands(engine, this.editor, {
      gestures: this.gestures,
      toast: this.toast,
      colorName: (color) => this.styles.colorName(color),
      clickThrough: () => overlay.getView().clickThrough,
      changed,
    });
    this.hover = new HoverTracker(engine, this.editor, {
      gestures: this.gestures,
      tracking: () => overlay.drawingInput && !this.textEdit.running,
      changed,
    });
    this.textEdit = new TextEditGesture(this.text, {
      drawingInput: () => overlay.drawingInput,
      closePopup: () => this.popup.close(),
      changed,
    });
    this.keys = createOverlayKeyHandler(
      () => this.keyState(),
      (id, arg) => this.perform(id, arg, "keyboard"),
      () => this.selection.hasSelection(),
    );
    const detachPointer = input.attach(this.pointerHooks());
    const unfinish = overlay.onFinishInteractions(() => {
      this.gestures.cancelRightErase();
      this.gestures.end(null);
    });
    // A quit keeps what is typed into an open text box, as leaving drawing does.
    const uncommit = overlay.onCommitEdits(() => this.textEdit.cancel(true));
    this.detach = () => {
      detachPointer();
      unfinish();
      uncommit();
    };
    this.popup.subscribe(changed);
  }

  /**
   * The page is up: follows the keyboard, the pointer over the page, the toolbar's and the pins'
   * events until `unmount`. The overlay controller's mount calls it.
   */
  mount(): void {
    const subs = new Subscriptions();
    this.subscriptions = subs;
    void subs.listen(PIN_POINTER_HOVER, (p) => this.pinPointerHover(p));
    void subs.listen(TOOLBAR_PANEL_HOVER, (p) => this.panelHover(p));
    void subs.listen(TOOLBAR_DRAGGING, (p) => this.toolbarDragging(p));
    void subs.listen(TOOLBAR_POINTER_UP, () => this.toolbarPointerUp());
    void subs.listen(TOOLBAR_PANEL_HEIGHT, (p) => this.panelHeight(p));
    void subs.listen(TOOLBAR_WINDOW_CLOSED, () => this.popup.forget());
    subs.on(window, "keydown", (e) => this.keyDown(e as KeyboardEvent, this.captureActive));
    subs.on(window, "keyup", (e) => this.keyUp(e as KeyboardEvent, this.captureActive));
    subs.on(window, "pointermove", (e) => this.pointerMoved(e as PointerEvent));
    subs.on(window, "pointerup", (e) => this.pointerReleased(e as PointerEvent));
  }

  /** The page goes: the events stop and what the editing attached lets go. */
  unmount(): void {
    this.subscriptions?.dispose();
    this.subscriptions = null;
    this.untilCopyEnds?.();
    this.untilCopyEnds = null;
    if (this.pointerFrame !== null) cancelAnimationFrame(this.pointerFrame);
    this.pointerFrame = null;
    this.hover.dispose();
    this.detach();
    this.toast.dismiss();
    this.listeners.clear();
  }

  /** The overlay's one toast. */
  get toast(): OverlayToast {
    return this.overlay.toast;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    for (const l of [...this.listeners]) l();
  }

  getView(): EditingView {
    return {
      penCursorStyle: this.styles.penCursorStyle,
      crosshairStyle: this.styles.crosshairStyle,
      cursorAllowed: this.cursorAllowed,
      overPin: this.pinHover !== null,
      hoverHandleCursor: this.hover.hoverHandle?.cursor ?? null,
      moveCursor: this.hover.moveCursorApplies(),
    };
  }

  private browserPopupEnv(): PopupEnv {
    return {
      devicePixelRatio: () => window.devicePixelRatio || 1,
      scaleFactor: () => getCurrentWindow().scaleFactor(),
      viewport: () => viewportSize(),
      layoutReady: () => this.engine.layoutReady,
      settleLayout: () => this.engine.settleLayout(),
      lastPointer: () => this.input.lastPoint,
      seedPointer: (p) => {
        this.input.lastPoint = p;
      },
    };
  }

  get sel() {
    return this.editor.selection;
  }

  get reshape() {
    return this.editor.reshape;
  }

  applyGeneral(general: GeneralSettings): void {
    this.styles.penCursorStyle = resolvePenCursorStyle(general);
    this.styles.crosshairStyle = resolveCrosshairCursorStyle(general);
    const drag = resolveDragMode(general);
    this.hover.dragMode = drag === "hover" || drag === "modifier" ? drag : "off";
    const view = this.overlay.getView();
    this.popup.applyVisibility(resolveToolbarVisibility(general), view.active || view.clickThrough);
    this.syncOutline();
    this.changed();
  }

  // ---- actions ----

  /** Runs an entry of the action table. */
  perform<I extends OverlayActionId>(id: I, arg: ActionArg<I>, reason: ActionReason): ActionResult<I> {
    return performAction(this, id, arg, reason);
  }

  /** A "toolbar-action" message; one that does not check out is ignored. */
  toolbarAction(payload: unknown): void {
    const action = parseToolbarAction(payload);
    if (!action) return;
    performToolbarAction(this, action);
    this.changed();
    this.overlay.syncState();
  }

  setTool(tool: ToolId): void {
    if (this.engine.tool === "select" && tool !== "select") {
      this.gestures.end(null, true);
      if (this.engine.model.selection.length) this.sel.clearSelection();
    }
    this.engine.setTool(tool);
    this.changed();
  }

  cancelGestures(): void {
    this.gestures.end(null, true);
  }

  toggleWhiteboard(enter: boolean): void {
    if (enter === this.overlay.getView().whiteboard) return;
    this.textEdit.cancel(true);
    if (enter) this.overlay.enterWhiteboard(false);
    else this.overlay.exitWhiteboard();
  }

  syncOutline(): void {
    this.overlay.textOutline = this.text.outline;
  }

  /** Pins or unpins the toolbar; the new visibility takes effect when "config-changed" comes back. */
  togglePin(): Promise<void> {
    const visibility = this.popup.pinned ? "space" : "always";
    return saveGeneralKey("toolbarVisibility", visibility)
      .then(() => journalAction("toolbar pin toggled", { reason: "toolbar", visibility }))
      .catch((error) => {
        console.warn("Failed to toggle toolbar pin:", error);
        journalAction("toolbar pin toggle failed", { reason: "toolbar", error: String(error) }, "error");
      });
  }

  // ---- the keyboard ----

  private keyState(): OverlayKeyState {
    const view = this.overlay.getView();
    return {
      active: view.active,
      penetrationMode: view.clickThrough,
      preservedMode: this.overlay.mode === "preserved",
      showToolbarPopup: this.popup.shown,
      toolbarPinned: this.popup.pinned,
      textBoxPos: this.text.position,
      currentTool: this.engine.tool,
      whiteboardMode: view.whiteboard,
      isDrawing: this.engine.activeStroke !== null,
    };
  }

  /**
   * Keys typed while a screen copy runs (the chrome hidden for the grab), in their order: they act
   * once it ends, so that the screen grabbed is the one the copy was asked for and no key is lost.
   */
  private keysDuringCopy: { up: boolean; e: KeyboardEvent }[] = [];
  private untilCopyEnds: (() => void) | null = null;

  private keepUntilCopyEnds(up: boolean, e: KeyboardEvent): void {
    if (!up) e.preventDefault();
    this.keysDuringCopy.push({ up, e });
    if (this.untilCopyEnds) return;
    const unsubscribe = this.overlay.subscribe(() => {
      if (this.overlay.getView().captureInProgress) return;
      unsubscribe();
      this.untilCopyEnds = null;
      const keys = this.keysDuringCopy;
      this.keysDuringCopy = [];
      for (const key of keys) {
        if (key.up) this.keyUp(key.e, this.captureActive);
        else this.keyDown(key.e, this.captureActive);
      }
    });
    this.untilCopyEnds = () => {
      unsubscribe();
      this.keysDuringCopy = [];
    };
  }

  /** A key press on the page (ignored while a capture runs, kept while a screen copy runs). */
  keyDown(e: KeyboardEvent, captureActive: boolean): void {
    this.overlay.flushSnapshotsOfShownRecords();
    if (captureActive) return;
    if (this.overlay.getView().captureInProgress) return this.keepUntilCopyEnds(false, e);
    this.hover.ctrlHeld = e.ctrlKey;
    if (e.key === "Shift" || e.key === "Alt") this.remodify(e);
    // Esc during a follow pick cancels the pick, and only that.
    if (e.key === "Escape" && !e.repeat && this.overlay.follow.cancel()) {
      e.preventDefault();
      this.keys.keyUp(e);
      return;
    }
    const typed = this.text.position ? null : typedKey(e);
    this.keys(e);
    if (typed !== null) {
      this.typedBeforeBox = this.typedBeforeBox.filter((k) => e.timeStamp - k.at < TYPED_BEFORE_BOX_MS);
      this.typedBeforeBox.push({ key: typed, at: e.timeStamp });
    }
    this.overlay.syncStateAfterFrame();
  }

  keyUp(e: KeyboardEvent, captureActive: boolean): void {
    if (!captureActive && (this.untilCopyEnds || this.overlay.getView().captureInProgress))
      return this.keepUntilCopyEnds(true, e);
    this.keys.keyUp(e);
    if (e.key === "Alt") e.preventDefault();
    if (e.key === "Control") this.hover.ctrlHeld = false;
    if (!captureActive && (e.key === "Shift" || e.key === "Alt")) this.remodify(e);
  }

  /** A running reshape follows Shift and Alt at the last pointer position. */
  private remodify(e: { shiftKey: boolean; altKey: boolean }): void {
    const p = this.input.lastPoint;
    if (p) this.gestures.remodify(p, e);
  }

  // ---- the toolbar's and the pins' events ----

  pinPointerHover(payload: unknown): void {
    const p = payload as { label?: unknown; hovered?: unknown } | null;
    if (!p || typeof p.label !== "string") return;
    if (p.hovered === true) this.pinHover = p.label;
    else if (this.pinHover === p.label) this.pinHover = null;
    this.changed();
  }

  /**
   * The pointer moved over the overlay, so it is over no pin: a pin closed under the pointer
   * never says its hover ended.
   */
  overlayPointerMoved(): void {
    if (this.pinHover === null) return;
    this.pinHover = null;
    this.changed();
  }

  panelHover(over: unknown): void {
    if (over !== true && this.popup.dragged) return;
    this.popup.overPanel = over === true;
    this.changed();
  }

  toolbarDragging(dragging: unknown): void {
    this.popup.dragged = dragging === true;
    if (dragging === true) this.popup.overPanel = true;
    this.changed();
  }

  toolbarPointerUp(): void {
    this.keys.resetDoubleV();
    this.overlay.finishInteractions();
  }

  panelHeight(height: unknown): void {
    if (typeof height === "number" && Number.isFinite(height) && height > 0) this.popup.panelHeight = height;
  }

  /** The overlay's mode changed (after the overlay controller has handled it). */
  modeChanged(name: OverlayModeName, from: OverlayModeName): void {
    // (The overlay controller has committed an open text box on the way out of drawing.)
    if (name === "drawing") {
      this.popup.overPanel = false;
      this.popup.dragged = false;
      if (isLayerHidden(from)) {
        this.keys.forgetHeldKeys();
        if (!this.popup.pinned) this.popup.shown = false;
      }
      // Back from click-through the cursor stays as it was: the pointer is over the page again.
      if (from !== "penetration") this.cursorAllowed = false;
      void this.seedPointer().then(() => {
        this.cursorAllowed = true;
        this.changed();
        if (from !== "penetration" && this.popup.shown) void this.popup.show();
      });
    } else {
      this.cursorAllowed = true;
      this.popup.forget();
      if (name !== "penetration") this.keys.reset();
    }
    this.changed();
  }

  private async seedPointer(): Promise<void> {
    try {
      const f = await this.popup.factor();
      const p = await invoke<{ x?: unknown; y?: unknown } | null>("get_overlay_pointer_position");
      if (p && typeof p.x === "number" && typeof p.y === "number") this.input.lastPoint = { x: p.x / f, y: p.y / f };
    } catch (error) {
      console.error("Failed to seed pointer position:", error);
    }
  }

  /** A capture starts: the editor is committed and every gesture ends. */
  captureStarted(): void {
    this.textEdit.cancel(true);
    this.gestures.cancelRightErase();
    this.gestures.end(null, true);
    this.toast.dismiss();
  }

  // ---- the pointer ----

  private pointerHooks(): PointerHooks {
    return {
      pressStarted: () => this.keys.pointerDown(),
      pressEnded: (releasedAt) => {
        this.releasedAt = releasedAt;
        this.keys.pointerUp(releasedAt);
      },
      editorOpen: () => this.textEdit.running,
      pressWithEditorOpen: () => {
        if (!this.textEdit.up()) return false;
        this.keys.pointerUp();
        return true;
      },
      dragToMove: (ctrl) => this.hover.dragToMove(ctrl),
      selectPress: (p, m) => {
        this.popup.close();
        this.gestures.selectPress(p, m.shiftKey);
      },
      startDragMove: (p) => {
        this.popup.close();
        this.gestures.dragHovered(p);
        this.changed();
      },
      placeStamp: (p) => this.placeStamp(p),
      closePopup: () => this.popup.close(),
      toolbarMayShow: () => this.popup.mayShow,
      gestureMove: (e) => this.gestures.move(e),
      hover: (e) => this.hover.schedule(e),
      gestureEnd: (e) => this.gestures.end(e),
      gestureActive: () => this.editor.dragging || this.gestures.kind === "marquee",
      rightPress: (press) => this.gestures.rightPress(press),
      rightRelease: (e) => this.gestures.rightRelease(e),
      restyleSelection: (width) => this.sel.setSelectedLineWidth(width),
      widthToast: (width, label) => this.toast.width(width, label),
    };
  }

  private placeStamp(p: InputSample): void {
    this.popup.close();
    const label = this.editor.stamps.next();
    addStampAction(this.engine, label, p.x, p.y, textSizeForWidth(this.engine.getState().lineWidths.text));
    journalAction("stamp placed", { kind: this.editor.stamps.kind, label });
  }

  get rightErasing(): boolean {
    return this.gestures.rightErasing;
  }

  // ---- the text editor ----

  doubleClick(e: MouseEvent): void {
    const typed = this.typedBeforeBox;
    this.typedBeforeBox = [];
    this.textEdit.enter(e);
    if (!this.text.position) return;
    // The double-click's own time stamp is the page's; its release's is the one keys compare with.
    const at = this.releasedAt ?? e.timeStamp;
    for (const k of typed) if (k.at >= at) this.text.type(k.key);
  }

  contextMenu(e: MouseEvent): void {
    this.textEdit.contextMenu(e);
  }

  /**
   * A pointer move on the page: in drawing mode the toolbar hears where it is, once a frame. While
   * a button is held (a stroke, a drag) it hears only where the button came up: each message is a
   * round trip through the host, and one a frame holds back the ink of the moves that follow it.
   */
  private pointerMoved(e: PointerEvent): void {
    const view = this.overlay.getView();
    if (view.active || view.clickThrough) this.overlayPointerMoved();
    if (!view.active || view.clickThrough) return;
    this.pointerScreen = { x: e.screenX, y: e.screenY };
    if (e.buttons === 0) this.announceAtFrame();
  }

  /** The button came up: where it did is told, as a move's place would have been. */
  private pointerReleased(e: PointerEvent): void {
    if (this.pointerScreen === null) return;
    this.pointerScreen = { x: e.screenX, y: e.screenY };
    this.announceAtFrame();
  }

  private announceAtFrame(): void {
    if (this.pointerFrame !== null) return;
    this.pointerFrame = requestAnimationFrame(() => {
      this.pointerFrame = null;
      const screen = this.pointerScreen;
      this.pointerScreen = null;
      const now = this.overlay.getView();
      // A move from before drawing mode was left is not told.
      if (screen && now.active && !now.clickThrough) this.announcePointer(screen.x, screen.y);
    });
  }

  /** Sends the pointer's screen position to the toolbar window. */
  announcePointer(screenX: number, screenY: number): void {
    void ignoreFailure(emit(OVERLAY_POINTER_SCREEN, { x: screenX, y: screenY }));
  }
}
