// The overlay's editing layer: the keyboard operations, the toolbar actions that edit, selecting
// and moving with the pointer, stamps, the text editor, the right-button eraser, cursor styles,
// toasts, the toolbar pop-up and following another window. The component wires it to the page.
import { emit, getCurrentWindow, invoke, viewportSize } from "../../bridge";
import {
  addStampAction,
  CROSSHAIR_TOOLS,
  cycleDashStyle,
  cyclePaletteColor,
  DASH_TOOLS,
  DrawingEditor,
  isToolId,
  normalizeTextOutline,
  textSizeForWidth,
  type DrawingAction,
  type DrawingEngine,
  type Handle,
  type InputSample,
  type ToolId,
} from "../../drawing";
import { journal, journalAction } from "../../diagnostics/journal";
import { t } from "../../i18n";
import { resolveDragMode } from "../../config/settingsValues";
import { createOverlayKeyHandler, type OverlayKeyHandler, type OverlayKeyOperations } from "../keys/overlayKeyHandler";
import type { OverlayController } from "../overlayController";
import { PRESS_MOVE_PX, type HeldPress, type PointerHooks, type PointerInput } from "../pointerInput";
import { ToolbarPopup, type PopupEnv } from "../popup/toolbarPopup";
import { TextEditing } from "../text/textEditing";
import { OverlayToast } from "../toast/overlayToast";
import { saveGeneralKey } from "./generalSave";
import type { CrosshairStyle, PenCursorStyle } from "../cursor/cursorShapes";

export type DragMode = "off" | "hover" | "modifier";

interface Marquee {
  start: { x: number; y: number };
  additive: boolean;
  before: DrawingAction[];
}

interface RightErase {
  toolBefore: ToolId;
  pointerId: number;
  pointerType: string;
  target: HTMLElement | null;
}

/** What the component needs to draw the editing chrome. */
export interface EditingView {
  penCursorStyle: PenCursorStyle;
  crosshairStyle: CrosshairStyle;
  cursorAllowed: boolean;
  overPin: boolean;
  hoverHandleCursor: string | null;
  moveCursor: boolean;
}

const DASH_LABELS = { solid: "tools.strokeSolid", dashed: "tools.strokeDashed", dotted: "tools.strokeDotted" } as const;

export class EditingController {
  readonly editor: DrawingEditor;
  readonly toast = new OverlayToast();
  readonly text: TextEditing;
  readonly popup: ToolbarPopup;
  readonly keys: OverlayKeyHandler;
  penCursorStyle: PenCursorStyle = "pen";
  crosshairStyle: CrosshairStyle = "crosshair";
  dragMode: DragMode = "off";
  cursorAllowed = true;
  ctrlHeld = false;
  pinHover: string | null = null;
  hoverHandle: Handle | null = null;
  overSelection = false;
  private marquee: Marquee | null = null;
  private pressPoint = { x: 0, y: 0 };
  private rightErase: RightErase | null = null;
  private hoverFrame: number | null = null;
  private lastMoveEvent: PointerEvent | null = null;
  private listeners = new Set<() => void>();

  constructor(
    readonly engine: DrawingEngine,
    readonly controller: OverlayController,
    readonly input: PointerInput,
    popupEnv?: PopupEnv,
  ) {
    this.editor = new DrawingEditor(engine);
    this.text = new TextEditing(engine);
    this.popup = new ToolbarPopup(popupEnv ?? this.browserPopupEnv());
    this.keys = createOverlayKeyHandler(() => this.keyState(), this.keyOperations());
    input.hooks = this.pointerHooks();
    const finish = controller.finishInteractions;
    controller.finishInteractions = () => {
      this.endRightErase(null);
      this.endGesture(null);
      finish();
    };
    // The toasts of the overlay (whiteboard, copies, pages) go through one toast.
    controller.showToast = (text) => this.toast.message(text);
    controller.dismissToast = () => this.toast.dismiss();
    this.popup.subscribe(() => this.changed());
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
      penCursorStyle: this.penCursorStyle,
      crosshairStyle: this.crosshairStyle,
      cursorAllowed: this.cursorAllowed,
      overPin: this.pinHover !== null,
      hoverHandleCursor: this.hoverHandle?.cursor ?? null,
      moveCursor: this.moveCursorApplies(),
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

  // ---- configuration ----

  applyGeneral(general: Record<string, unknown>): void {
    this.penCursorStyle = general.penCursorStyle === "dot" ? "dot" : "pen";
    this.crosshairStyle = general.crosshairCursorStyle === "dot" ? "dot" : "crosshair";
    const drag = resolveDragMode(general);
    this.dragMode = drag === "hover" || drag === "modifier" ? drag : "off";
    this.popup.applyVisibility(general.toolbarVisibility ?? "space", this.controller.getView().active || this.controller.getView().penetration);
    this.syncOutline();
    this.changed();
  }

  // ---- tools and tips ----

  /** Chooses a tool; leaving the select tool ends its gestures and clears the selection. */
  setTool(tool: ToolId): void {
    if (this.engine.tool === "select" && tool !== "select") {
      this.endGesture(null, true);
      if (this.engine.model.selection.length) this.sel.clearSelection();
    }
    this.engine.setTool(tool);
    this.changed();
  }

  toolName(tool: string): string {
    return isToolId(tool) ? t(`tools.${tool}`) : tool;
  }

  showToolTip(tool: ToolId): void {
    this.toast.tool(tool, this.toolName(tool));
  }

  showStampTip(): void {
    this.toast.tool("stamp", t(this.editor.stamps.kind === "letter" ? "tools.stampLetter" : "tools.stampNumber"));
  }

  showPenTip(): void {
    this.toast.tool("pen", `${t("tools.pen")} · ${t(this.penCursorStyle === "dot" ? "tools.penCursorDot" : "tools.penCursorPen")}`);
  }

  showEraserTip(): void {
    const mode = this.engine.getState().eraserMode;
    this.toast.tool("eraser", `${t("tools.eraser")} · ${t(mode === "object" ? "settings.eraserModeObject" : "settings.eraserModeStroke")}`);
  }

  showCrosshairTip(tool: ToolId): void {
    const shown = CROSSHAIR_TOOLS.has(tool) ? tool : "arrow";
    this.toast.tool(shown, `${this.toolName(shown)} · ${t(this.crosshairStyle === "dot" ? "tools.crosshairCursorDot" : "tools.crosshairCursorCrosshair")}`);
  }

  cycleStampKind(): void {
    this.editor.stamps.toggleKind();
    this.showStampTip();
  }

  resetStampCounter(): void {
    const next = this.editor.stamps.reset();
    this.toast.tool("stamp", t("tools.stampReset", { label: next }));
    journalAction("stamp counter reset", { kind: this.editor.stamps.kind, next });
  }

  cyclePenCursorStyle(reason: string): void {
    this.penCursorStyle = this.penCursorStyle === "pen" ? "dot" : "pen";
    const style = this.penCursorStyle;
    this.showPenTip();
    journalAction("pen cursor style cycled", { style, reason });
    this.changed();
    saveGeneralKey("penCursorStyle", style).catch((error) => {
      console.error("Failed to save pen cursor style:", error);
      journalAction("pen cursor style save failed", { style, error: String(error) }, "error");
    });
  }

  cycleCrosshairCursorStyle(reason: string): void {
    this.crosshairStyle = this.crosshairStyle === "crosshair" ? "dot" : "crosshair";
    const style = this.crosshairStyle;
    this.showCrosshairTip(this.engine.tool);
    journalAction("crosshair cursor style cycled", { style, reason });
    this.changed();
    saveGeneralKey("crosshairCursorStyle", style).catch((error) => {
      console.error("Failed to save crosshair cursor style:", error);
      journalAction("crosshair cursor style save failed", { style, error: String(error) }, "error");
    });
  }

  /** Switches the eraser between stroke and object mode and saves the choice. */
  cycleEraserMode(reason: string): Promise<void> {
    const mode = this.engine.getState().eraserMode === "stroke" ? "object" : "stroke";
    this.engine.setEraserMode(mode);
    this.showEraserTip();
    journalAction("eraser mode cycled", { mode, reason });
    return saveGeneralKey("eraserMode", mode).catch((error) => {
      console.error("Failed to save eraser mode:", error);
      journalAction("eraser mode save failed", { mode, error: String(error) }, "error");
    });
  }

  /** Pins or unpins the toolbar; the new visibility takes effect when "config-changed" comes back. */
  togglePin(): Promise<void> {
    const visibility = this.popup.pinned ? "space" : "always";
    return saveGeneralKey("toolbarVisibility", visibility)
      .then(() => journalAction("toolbar pin toggled", { reason: "toolbar", visibility }))
      .catch((error) => {
        console.error("Failed to toggle toolbar pin:", error);
        journalAction("toolbar pin toggle failed", { reason: "toolbar", error: String(error) }, "error");
      });
  }

  // ---- keyboard operations ----

  cycleColor(direction: 1 | -1): void {
    if (this.sel.selectedInList().length > 0 && this.sel.cycleSelectedColor(direction)) {
      const color = this.engine.getState().currentColor;
      this.toast.color(color, this.colorName(color));
      journalAction("color cycled", { reason: "keyboard", direction, target: "selection" });
      return;
    }
    const color = cyclePaletteColor(this.engine.getState().currentColor, direction);
    this.engine.setColor(color);
    this.toast.color(color, this.colorName(color));
  }

  colorName(color: string): string {
    const key = `colors.${color.toUpperCase()}`;
    const text = t(key);
    return text === key ? color : text;
  }

  cycleShapeDash(direction: 1 | -1): void {
    if (this.sel.cycleSelectedDashStyle(direction)) {
      const style = this.engine.getState().shapeDashStyle;
      this.toast.message(t(DASH_LABELS[style]));
      journalAction("shape dash cycled", { style, direction, reason: "keyboard", target: "selection" });
      return;
    }
    if (!DASH_TOOLS.has(this.engine.tool)) return;
    const style = cycleDashStyle(this.engine.getState().shapeDashStyle, direction);
    this.engine.setShapeDashStyle(style);
    this.toast.message(t(DASH_LABELS[style]));
    journalAction("shape dash cycled", { style, direction, reason: "keyboard" });
  }

  hasSelection(): boolean {
    return this.engine.model.selection.length > 0 || this.marquee !== null || (this.sel.dragging && this.engine.tool === "select");
  }

  clearSelection(): void {
    const before = [...this.engine.model.selection];
    this.endGesture(null, true);
    this.sel.clearSelection();
    this.sel.pushSelectionUndo(before);
  }

  removeSelected(): void {
    this.endGesture(null, true);
    this.sel.removeSelected();
  }

  selectAll(reason: string): void {
    if (this.engine.activeStroke || this.editor.dragging || this.marquee) return;
    if (this.controller.getView().penetration) invoke("exit_penetration_mode").catch(() => {});
    const before = [...this.engine.model.selection];
    const result = this.sel.toggleSelectAll();
    this.sel.pushSelectionUndo(before);
    if (result.cleared) {
      journalAction("selection cleared", { reason, shortcut: "v v" });
      this.toast.message(t("overlay.selectionCleared"));
    } else if (result.count === 0) {
      journalAction("selection all", { reason, count: 0 });
      this.toast.message(t("overlay.nothingToSelect"));
    } else {
      journalAction("selection all", { reason, count: result.count });
      this.toast.message(t("overlay.selectedAll", { count: result.count }));
    }
  }

  /** Copies the selection into the canvas clipboard; 0 when nothing was selected. */
  copySelection(reason: string): number {
    const count = this.sel.copySelection();
    if (count > 0) {
      journalAction("selection copied", { reason, count });
      this.toast.message(t("overlay.copiedSelection", { count }));
    }
    return count;
  }

  paste(reason: string): void {
    if (!this.sel.hasCopiedActions()) return;
    const count = this.sel.pasteClipboard();
    if (count === 0) return;
    this.engine.setTool("select");
    journalAction("selection pasted", { reason, count });
    this.toast.message(t("overlay.pastedSelection", { count }));
    this.changed();
  }

  private keyState() {
    const view = this.controller.getView();
    const last = this.input.lastPoint;
    return {
      active: view.active,
      penetrationMode: view.penetration,
      preservedMode: this.controller.mode === "preserved",
      showToolbarPopup: this.popup.shown,
      toolbarPinned: this.popup.pinned,
      textBoxPos: this.text.state ? { x: this.text.state.x, y: this.text.state.y } : null,
      currentTool: this.engine.tool,
      whiteboardMode: view.whiteboard,
      isDrawing: this.engine.activeStroke !== null,
      lastPointerX: last?.x ?? 0,
      lastPointerY: last?.y ?? 0,
      mousePos: last,
    };
  }

  private keyOperations(): OverlayKeyOperations {
    return {
      setTool: (tool) => this.setTool(tool),
      cycleColor: (d) => this.cycleColor(d),
      showToolTip: (tool) => this.showToolTip(tool),
      showStampTip: () => this.showStampTip(),
      cycleStampKind: () => this.cycleStampKind(),
      resetStampCounter: () => this.resetStampCounter(),
      cycleEraserMode: () => void this.cycleEraserMode("keyboard"),
      showEraserTip: () => this.showEraserTip(),
      cyclePenCursorStyle: () => this.cyclePenCursorStyle("keyboard"),
      showPenTip: () => this.showPenTip(),
      cycleCrosshairCursorStyle: () => this.cycleCrosshairCursorStyle("keyboard"),
      showCrosshairTip: (tool) => this.showCrosshairTip(tool),
      cycleShapeDash: (d) => this.cycleShapeDash(d),
      nudgeSelected: (dx, dy) => !this.reshape.active && this.sel.nudgeSelected(dx, dy),
      selectAll: () => this.selectAll("keyboard"),
      undo: () => this.engine.undo(),
      redo: () => this.engine.redo(),
      removeSelected: () => this.removeSelected(),
      hasSelection: () => this.hasSelection(),
      clearSelection: () => this.clearSelection(),
      togglePenetrationMode: () => {
        if (!this.controller.getView().whiteboard) invoke("toggle_penetration_mode").catch(() => {});
      },
      exitPenetrationMode: () => {
        invoke("exit_penetration_mode").catch(() => {});
      },
      enterWhiteboardMode: () => this.toggleWhiteboard(true),
      exitWhiteboardMode: () => this.toggleWhiteboard(false),
      copyScreen: () => void this.controller.copyScreen("keyboard"),
      copyWhiteboard: () => void this.controller.copyWhiteboard("keyboard"),
      copySelection: () => this.copySelection("keyboard"),
      paste: () => this.paste("keyboard"),
      toggleToolbarPopupVisible: () => this.popup.toggle(),
      commitCurrentTextBox: (cancel) => this.text.commit(cancel),
      exitDrawing: () => {
        this.text.commit(false);
        this.controller.exitDrawing("keyboard");
      },
    };
  }

  /** A key press on the page (ignored while a capture runs). */
  keyDown(e: KeyboardEvent, captureActive: boolean): void {
    if (captureActive || this.controller.getView().captureInProgress) return;
    this.ctrlHeld = e.ctrlKey;
    if ((e.key === "Shift" || e.key === "Alt") && this.reshape.active) this.reapplyReshape(e);
    if (e.key === "Escape" && !e.repeat) this.controller.follow.cancel();
    this.keys(e);
    this.controller.syncState();
  }

  keyUp(e: KeyboardEvent, captureActive: boolean): void {
    this.keys.keyUp(e);
    if (e.key === "Alt") e.preventDefault();
    if (e.key === "Control") this.ctrlHeld = false;
    if (!captureActive && (e.key === "Shift" || e.key === "Alt") && this.reshape.active) this.reapplyReshape(e);
  }

  private reapplyReshape(e: { shiftKey: boolean; altKey: boolean }): void {
    const p = this.input.lastPoint;
    if (p) this.reshape.updateReshape(p, e.shiftKey, e.altKey);
  }

  // ---- toolbar actions ----

  private leavePenetration(): void {
    if (this.controller.getView().penetration) invoke("exit_penetration_mode").catch(() => {});
  }

  /** A "toolbar-action": the editing ones are handled here, the others by the overlay controller. */
  toolbarAction(action: unknown): void {
    if (action === null || typeof action !== "object") return;
    const a = action as Record<string, unknown>;
    const drawing = this.engine.activeStroke !== null;
    switch (a.type) {
      case "selectAll":
        this.selectAll("toolbar");
        break;
      case "selectTool": {
        journalAction("tool selected", { tool: a.tool, reason: "toolbar" });
        if (drawing || !isToolId(a.tool)) break;
        this.leavePenetration();
        const tool = a.tool;
        const current = this.engine.tool;
        if (tool === current) {
          if (tool === "stamp") this.cycleStampKind();
          else if (tool === "pen") this.cyclePenCursorStyle("toolbar");
          else if (tool === "eraser") void this.cycleEraserMode("toolbar");
          else if (CROSSHAIR_TOOLS.has(tool)) this.cycleCrosshairCursorStyle("toolbar");
          else this.showToolTip(tool);
        } else {
          this.setTool(tool);
          if (tool === "stamp") this.showStampTip();
          else if (tool === "pen") this.showPenTip();
          else if (tool === "eraser") this.showEraserTip();
          else if (CROSSHAIR_TOOLS.has(tool)) this.showCrosshairTip(tool);
          else this.showToolTip(tool);
        }
        break;
      }
      case "selectColor":
        journalAction("color selected", { color: a.color, reason: "toolbar" });
        if (typeof a.color !== "string") break;
        this.leavePenetration();
        this.sel.setSelectedColor(a.color);
        this.engine.setColor(a.color);
        this.toast.color(a.color, this.colorName(a.color));
        break;
      case "updateLineWidth":
        journalAction("line width changed", { width: a.width, reason: "toolbar" });
        if (typeof a.width !== "number" || !Number.isFinite(a.width) || a.width <= 0) break;
        this.leavePenetration();
        this.sel.setSelectedLineWidth(a.width);
        this.engine.setLineWidth(a.width);
        this.controller.widthSaver.schedule();
        break;
      case "updateTextOutline":
        journalAction("text outline changed", { textOutline: a.textOutline, reason: "toolbar" });
        this.leavePenetration();
        this.text.setOutline(normalizeTextOutline(a.textOutline));
        this.syncOutline();
        break;
      case "copyShortcut":
        journalAction("copy requested", { mode: "selection-or-screen", reason: "toolbar" });
        if (this.copySelection("toolbar") === 0) void this.controller.copy("toolbar");
        break;
      case "paste":
        journalAction("paste requested", { mode: "keyboard", reason: "toolbar" });
        this.paste("toolbar");
        break;
      case "togglePin":
        journalAction("toolbar pin toggle requested", { reason: "toolbar" });
        void this.togglePin();
        break;
      case "toggleWhiteboard":
        journalAction("whiteboard toggle requested", { reason: "toolbar" });
        this.toggleWhiteboard(!this.controller.getView().whiteboard);
        break;
      case "undo":
      case "redo":
      case "clearAll":
      case "exitDrawing":
        this.endGesture(null, true);
        if (a.type === "exitDrawing") this.text.commit(false);
        this.controller.toolbarAction(action);
        return;
      default:
        this.controller.toolbarAction(action);
        return;
    }
    this.changed();
    this.controller.syncState();
  }

  /** Entering or leaving the whiteboard closes the text editor without committing it. */
  toggleWhiteboard(enter: boolean): void {
    if (enter === this.controller.getView().whiteboard) return;
    this.text.close();
    if (enter) this.controller.enterWhiteboard(false);
    else this.controller.exitWhiteboard();
  }

  syncOutline(): void {
    this.controller.textOutline = this.text.outline;
  }

  // ---- other events ----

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
    this.controller.finishInteractions();
  }

  panelHeight(height: unknown): void {
    if (typeof height === "number" && Number.isFinite(height) && height > 0) this.popup.panelHeight = height;
  }

  /** The overlay's mode changed (after the overlay controller has handled it). */
  modeChanged(name: string, from: string): void {
    if (name === "preserved") this.text.commit(false);
    this.text.close();
    if (name === "drawing") {
      this.popup.overPanel = false;
      this.popup.dragged = false;
      if (from === "hidden" || from === "preserved") {
        this.keys.forgetHeldKeys();
        if (!this.popup.pinned) this.popup.shown = false;
      }
      this.cursorAllowed = false;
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
    this.text.commit(false);
    this.endRightErase(null);
    this.endGesture(null, true);
    this.toast.dismiss();
  }

  // ---- pointer ----

  private pointerHooks(): PointerHooks {
    return {
      pressStarted: () => this.keys.pointerDown(),
      pressEnded: () => this.keys.pointerUp(),
      pressWithEditorOpen: () => {
        if (!this.text.isOpen) return false;
        this.popup.close();
        this.text.commit(false);
        this.keys.pointerUp();
        return true;
      },
      dragToMove: (ctrl) => this.engine.hover !== null && (this.dragMode === "hover" || (this.dragMode === "modifier" && ctrl)),
      selectPress: (p, m) => this.selectPress(p, m.shiftKey),
      startDragMove: (p) => {
        this.popup.close();
        this.pressPoint = { x: p.x, y: p.y };
        if (this.engine.hover) this.sel.beginDrag(this.engine.hover);
        this.changed();
      },
      placeStamp: (p) => this.placeStamp(p),
      closePopup: () => this.popup.close(),
      gestureMove: (e) => this.gestureMove(e),
      hover: (e) => this.scheduleHover(e),
      gestureEnd: (e) => this.endGesture(e),
      gestureActive: () => this.editor.dragging || this.marquee !== null,
      rightPress: (press) => this.rightPress(press),
      rightRelease: (e) => this.rightRelease(e),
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

  private selectPress(p: InputSample, shift: boolean): void {
    this.popup.close();
    this.pressPoint = { x: p.x, y: p.y };
    const sel = this.sel;
    const groupHandle = this.reshape.findGroupReshapeHandleAt(p);
    if (groupHandle && this.reshape.beginGroupReshape(groupHandle.id, p)) {
      this.reshape.updateReshape(p, false, false);
      return;
    }
    const selected = sel.selectedInList();
    const handle = this.reshape.findReshapeHandleAt(p);
    if (handle && selected.length === 1 && this.reshape.beginReshape(selected[0], handle.id, p)) {
      this.reshape.updateReshape(p, false, false);
      return;
    }
    const hit = this.engine.findActionAt(p)?.action;
    const under = sel.findSelectedActionAt(p);
    const before = [...this.engine.model.selection];
    if (shift) {
      const target = hit ?? under;
      if (target) {
        sel.toggleInSelection(target);
        sel.pushSelectionUndo(before);
      } else this.startMarquee(p, true, before);
      return;
    }
    if (hit && !sel.isActionSelected(hit)) {
      sel.setSelection([hit]);
      sel.pushSelectionUndo(before);
      sel.beginDrag(hit);
      return;
    }
    if (sel.isPointInsideSelectionGroup(p)) {
      sel.beginDragMany(sel.selectedInList());
      return;
    }
    if (under || hit) {
      const records = sel.selectedInList();
      sel.beginDragMany(records.length ? records : [(under ?? hit)!]);
      return;
    }
    sel.clearSelection();
    this.startMarquee(p, false, before);
  }

  private startMarquee(p: InputSample, additive: boolean, before: DrawingAction[]): void {
    this.marquee = { start: { x: p.x, y: p.y }, additive, before };
    this.sel.setMarqueeRect({ x1: p.x, y1: p.y, x2: p.x, y2: p.y });
  }

  private gestureMove(e: PointerEvent): boolean {
    if (this.rightErase) return false;
    const p = { x: e.clientX, y: e.clientY };
    if (this.reshape.active) {
      this.reshape.updateReshape(p, e.shiftKey, e.altKey);
      return true;
    }
    if (this.sel.dragging) {
      this.sel.updateDragOffset(p.x - this.pressPoint.x, p.y - this.pressPoint.y);
      return true;
    }
    if (this.marquee) {
      const s = this.marquee.start;
      this.sel.setMarqueeRect({ x1: s.x, y1: s.y, x2: p.x, y2: p.y });
      return true;
    }
    return false;
  }

  /**
   * Ends a drag, reshape or marquee. With a release event it finishes them; without one (a general
   * cancel) moves are kept, reshapes undone and marquees dropped. `cancelMoves` drops moves too.
   */
  endGesture(e: PointerEvent | null, cancelMoves = false): boolean {
    if (this.reshape.active) {
      if (e) this.reshape.endReshape();
      else this.reshape.cancelReshape();
    } else if (this.sel.dragging) {
      if (cancelMoves) this.sel.cancelDrag();
      else this.sel.endDrag();
    } else if (this.marquee) {
      const m = this.marquee;
      this.marquee = null;
      if (e) this.finishMarquee(m, { x: e.clientX, y: e.clientY });
      else this.sel.setMarqueeRect(null);
    } else return false;
    this.changed();
    this.controller.syncState();
    return true;
  }

  private finishMarquee(m: Marquee, p: { x: number; y: number }): void {
    const sel = this.sel;
    sel.setMarqueeRect(null);
    if (Math.hypot(p.x - m.start.x, p.y - m.start.y) < PRESS_MOVE_PX) {
      if (!m.additive) sel.pushSelectionUndo(m.before);
      return;
    }
    const found = this.engine.findActionsInRect({ x1: m.start.x, y1: m.start.y, x2: p.x, y2: p.y });
    sel.setSelection(m.additive ? [...m.before, ...found.filter((a) => !m.before.includes(a))] : found);
    sel.pushSelectionUndo(m.before);
  }

  private scheduleHover(e: PointerEvent): void {
    this.lastMoveEvent = e;
    if (this.hoverFrame !== null) return;
    this.hoverFrame = requestAnimationFrame(() => {
      this.hoverFrame = null;
      const ev = this.lastMoveEvent;
      if (ev) this.updateHover({ x: ev.clientX, y: ev.clientY });
    });
  }

  /** Hover tracking: the record under the pointer, the handle under it with the select tool. */
  updateHover(p: { x: number; y: number }): void {
    const tool = this.engine.tool;
    const enabled = this.controller.drawingInput && !this.text.isOpen && (this.dragMode !== "off" || tool === "select");
    let hover: DrawingAction | null = null;
    let handle: Handle | null = null;
    let over = false;
    if (enabled) {
      hover = this.engine.findActionAt(p)?.action ?? null;
      if (tool === "select") {
        handle = (this.sel.selectedInList().length > 1 ? this.reshape.findGroupReshapeHandleAt(p) : this.reshape.findReshapeHandleAt(p)) ?? null;
        if (!handle) over = this.editor.overSelection(p);
      }
    }
    this.sel.setSelectionHover(hover);
    const changed = handle?.cursor !== this.hoverHandle?.cursor || over !== this.overSelection;
    this.hoverHandle = handle;
    this.overSelection = over;
    if (changed || hover !== null) this.changed();
  }

  moveCursorApplies(): boolean {
    const tool = this.engine.tool;
    if (this.hoverHandle || this.reshape.active) return false;
    const drawing = this.engine.activeStroke !== null;
    if (tool === "select") return this.sel.dragging || this.overSelection || (this.engine.hover !== null && !drawing && !this.marquee);
    if (this.dragMode === "off") return false;
    return this.sel.dragging || ((this.dragMode === "hover" || this.ctrlHeld) && this.engine.hover !== null && !drawing);
  }

  // ---- the right-button eraser ----

  /** The layout has settled; a press released meanwhile still erases along its moves. */
  private rightPress({ event: e, target, held, released }: HeldPress): void {
    if (!this.controller.drawingInput || this.text.isOpen || this.rightErase) return;
    const start = { x: e.clientX, y: e.clientY, pressure: e.pressure, timeStamp: e.timeStamp };
    this.endGesture(null, true);
    const toolBefore = this.engine.tool;
    this.rightErase = { toolBefore, pointerId: e.pointerId, pointerType: e.pointerType || "mouse", target };
    this.popup.close();
    this.engine.setTool("eraser");
    if (!released) {
      try {
        target?.setPointerCapture(e.pointerId);
      } catch {
        // the release still arrives on the window
      }
    }
    this.engine.startDraw(start, e.pointerType || "mouse");
    if (held.length > 0) this.engine.drawBatch(held, false);
    journalAction("rmb erase start", { toolBefore });
    this.changed();
    if (released) this.endRightErase(null);
  }

  private rightRelease(e: PointerEvent): boolean {
    const r = this.rightErase;
    if (!r || e.pointerId !== r.pointerId || e.type === "pointerleave") return false;
    this.endRightErase(e);
    return true;
  }

  /** Ends the right-button eraser: the stroke ends and the tool before comes back. */
  endRightErase(e: PointerEvent | null): void {
    const r = this.rightErase;
    if (!r) return;
    this.rightErase = null;
    try {
      r.target?.releasePointerCapture(r.pointerId);
    } catch {
      // already released
    }
    if (e && this.engine.getState().eraserMode === "object") this.engine.draw({ x: e.clientX, y: e.clientY });
    this.engine.endDraw();
    this.engine.setTool(r.toolBefore);
    journal("pointer", "stroke end", { pointerType: r.pointerType, button: 2, reason: "rmb-erase" });
    this.changed();
  }

  get rightErasing(): boolean {
    return this.rightErase !== null;
  }

  // ---- text editor ----

  /** A double-click on the canvas (left button, drawing, not click-through). */
  doubleClick(e: MouseEvent): void {
    if (e.button !== 0 || !this.controller.drawingInput) return;
    this.popup.close();
    if (this.text.openAt({ x: e.clientX, y: e.clientY })) this.changed();
  }

  /** A context menu while the editor is open: two of them close together commit it. */
  contextMenu(e: MouseEvent): void {
    if (!this.text.isOpen) return;
    const verdict = this.text.rightClicks.contextMenu(e.timeStamp, e.clientX, e.clientY);
    if (verdict === "commit") {
      this.text.commit(false);
      journalAction("text committed", { reason: "double-right-click" });
    }
  }

  dispose(): void {
    if (this.hoverFrame !== null) cancelAnimationFrame(this.hoverFrame);
    this.hoverFrame = null;
    this.toast.dismiss();
    this.listeners.clear();
  }

  /** Sends the pointer's screen position to the toolbar window. */
  announcePointer(screenX: number, screenY: number): void {
    emit("overlay-pointer-screen", { x: screenX, y: screenY }).catch(() => {});
  }
}
