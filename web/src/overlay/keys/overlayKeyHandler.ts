// The overlay's keyboard map: what each key does while drawing, in click-through and on the
// preserved layer. The first rule that matches decides; the overlay feeds it its state and
// operations.
import { journalAction } from "../../diagnostics/journal";
import { isCopyKey, isPasteKey } from "../../page/clipboardKeys";
import { CROSSHAIR_TOOLS, DOUBLE_PRESS_MS, toolForDigit, type ToolId } from "../../drawing";

export interface OverlayKeyState {
  active: boolean;
  penetrationMode: boolean;
  preservedMode: boolean;
  showToolbarPopup: boolean;
  toolbarPinned: boolean;
  /** Where the text editor is open, or none. */
  textBoxPos: { x: number; y: number } | null;
  currentTool: ToolId;
  whiteboardMode: boolean;
  isDrawing: boolean;
  lastPointerX: number;
  lastPointerY: number;
  mousePos: { x: number; y: number } | null;
}

export interface OverlayKeyOperations {
  setTool(tool: ToolId): void;
  cycleColor(direction: 1 | -1): void;
  showToolTip(tool: ToolId): void;
  showStampTip(): void;
  cycleStampKind(): void;
  resetStampCounter(): void;
  cycleEraserMode(): void;
  showEraserTip(): void;
  cyclePenCursorStyle(): void;
  showPenTip(): void;
  cycleCrosshairCursorStyle(): void;
  showCrosshairTip(tool: ToolId): void;
  cycleShapeDash(direction: 1 | -1): void;
  nudgeSelected(dx: number, dy: number): boolean;
  selectAll(): void;
  undo(): void;
  redo(): void;
  removeSelected(): void;
  hasSelection(): boolean;
  clearSelection(): void;
  togglePenetrationMode(): void;
  exitPenetrationMode(): void;
  enterWhiteboardMode(): void;
  exitWhiteboardMode(): void;
  copyScreen(): void;
  copyWhiteboard(): void;
  /** How many records were copied. */
  copySelection(): number;
  paste(): void;
  toggleToolbarPopupVisible(anchor: { x: number; y: number }): void;
  commitCurrentTextBox(cancel: boolean): void;
  exitDrawing(): void;
}

/** The subset of a keyboard event the map reads. */
export interface KeyInput {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  repeat: boolean;
  timeStamp?: number;
  preventDefault(): void;
}

export interface OverlayKeyHandler {
  (e: KeyInput): void;
  /** A key went up (Ctrl or Meta disarms copy and paste). */
  keyUp(e: Pick<KeyInput, "key">): void;
  pointerDown(): void;
  pointerUp(): void;
  resetDoubleV(): void;
  reset(): void;
  /** Drawing starts afresh: no key counts as held from before. */
  forgetHeldKeys(): void;
}

const ARROWS: Record<string, [number, number]> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

type Journal = (message: string, detail: Record<string, unknown>) => void;

export function createOverlayKeyHandler(
  state: () => OverlayKeyState,
  ops: OverlayKeyOperations,
  options: { now?: () => number; journal?: Journal } = {},
): OverlayKeyHandler {
  const now = options.now ?? (() => performance.now());
  const write = options.journal ?? ((message, detail) => journalAction(message, detail));
  const log = (message: string, detail: Record<string, unknown> = {}) => write(message, { ...detail, reason: "keyboard" });
  let modArmed = false;
  let pointerPressed = false;
  let lastV: number | undefined;
  // WebKit marks a key-down as repeated whenever no key-up reached the view since the last
  // key-down of the same key. The key-up of the Esc that ended the last drawing went to whatever
  // window had the keyboard after the overlay hid, so the first Esc of the next drawing would
  // count as held: only an Esc this page saw go down, and not yet up, is held.
  let escapeDown = false;

  const handler = ((e: KeyInput) => {
    const s = state();
    const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    const mod = e.ctrlKey || e.metaKey;
    // 1
    if (key === "Escape") {
      if (e.repeat && escapeDown) return;
      escapeDown = true;
    }
    // 2
    if (!s.active) {
      if (key !== "Escape") return;
      if (s.penetrationMode) {
        log("penetration exited", { shortcut: "escape" });
        ops.exitPenetrationMode();
      } else if (s.preservedMode) {
        log("preserved layer dismissed", { shortcut: "escape" });
        ops.exitDrawing();
      }
      return;
    }
    // 3
    if ((key === "Control" || key === "Meta") && !pointerPressed) modArmed = true;
    const keepsDoubleV = key === "v" && !mod && !e.repeat && !s.isDrawing && !s.textBoxPos;
    if (!keepsDoubleV) lastV = undefined;
    if (key === "Alt") e.preventDefault();
    // 4: typing goes to the editor; only Esc is taken.
    if (s.textBoxPos) {
      if (key === "Escape") {
        e.preventDefault();
        log("text box cancelled");
        ops.commitCurrentTextBox(true);
      }
      return;
    }
    const done = () => e.preventDefault();
    // 5
    if (key === " ") {
      if (s.toolbarPinned) return;
      done();
      log("toolbar popup toggled");
      ops.toggleToolbarPopupVisible({ x: s.lastPointerX, y: s.lastPointerY });
      return;
    }
    // 6
    if (key === "q" || key === "e") {
      done();
      const direction = key === "q" ? -1 : 1;
      log("color cycled", { direction });
      ops.cycleColor(direction);
      return;
    }
    // 7
    if (key === "d" && !mod && !e.altKey) {
      done();
      ops.cycleShapeDash(e.shiftKey ? -1 : 1);
      return;
    }
    // 8
    if (key === "v" && !mod) {
      done();
      if (s.isDrawing || e.repeat) return;
      const t = now();
      if (lastV !== undefined && t - lastV <= DOUBLE_PRESS_MS) {
        lastV = undefined;
        ops.selectAll();
        return;
      }
      lastV = t;
      log("tool selected", { tool: "select" });
      ops.setTool("select");
      ops.showToolTip("select");
      return;
    }
    // 9
    if (key === "t") {
      done();
      if (s.isDrawing) return;
      log("tool selected", { tool: "text" });
      ops.setTool("text");
      ops.showToolTip("text");
      return;
    }
    // 10
    if (key === "n" && !mod) {
      done();
      if (s.isDrawing) return;
      if (e.shiftKey) {
        log("stamp counter reset");
        ops.setTool("stamp");
        ops.resetStampCounter();
      } else if (s.currentTool === "stamp") {
        log("stamp kind cycled");
        ops.cycleStampKind();
      } else {
        log("tool selected", { tool: "stamp" });
        ops.setTool("stamp");
        ops.showStampTip();
      }
      return;
    }
    // 11
    const digitTool = /^[1-8]$/.test(key) ? toolForDigit(Number(key)) : undefined;
    if (digitTool) {
      done();
      if (s.isDrawing) return;
      if (digitTool === s.currentTool && digitTool === "pen") ops.cyclePenCursorStyle();
      else if (digitTool === s.currentTool && digitTool === "eraser") ops.cycleEraserMode();
      else if (digitTool === s.currentTool && CROSSHAIR_TOOLS.has(digitTool)) ops.cycleCrosshairCursorStyle();
      else {
        log("tool selected", { tool: digitTool, key });
        ops.setTool(digitTool);
        if (digitTool === "pen") ops.showPenTip();
        else if (digitTool === "eraser") ops.showEraserTip();
        else if (CROSSHAIR_TOOLS.has(digitTool)) ops.showCrosshairTip(digitTool);
        else ops.showToolTip(digitTool);
      }
      return;
    }
    // 12
    if (key === "w") {
      done();
      if (s.whiteboardMode) {
        log("whiteboard exit requested");
        ops.exitWhiteboardMode();
      } else {
        log("whiteboard enter requested");
        ops.enterWhiteboardMode();
      }
      return;
    }
    // 13
    if (key === "x" && !mod) {
      done();
      if (s.whiteboardMode) return;
      log("toggle penetration requested");
      ops.togglePenetrationMode();
      return;
    }
    // 14, 15
    const clipboardReady = modArmed && !s.isDrawing && !pointerPressed;
    if (isCopyKey(e) && clipboardReady) {
      done();
      if (ops.copySelection() === 0) {
        if (s.whiteboardMode) ops.copyWhiteboard();
        else ops.copyScreen();
      }
      return;
    }
    if (isPasteKey(e) && clipboardReady) {
      done();
      log("paste requested");
      ops.paste();
      return;
    }
    // 16
    if (s.showToolbarPopup && !s.toolbarPinned) {
      done();
      return;
    }
    // 17
    const arrow = ARROWS[key];
    if (arrow && !mod && !e.altKey) {
      if (!ops.hasSelection() || s.isDrawing) return;
      const step = e.shiftKey ? 10 : 1;
      const dx = arrow[0] * step;
      const dy = arrow[1] * step;
      if (ops.nudgeSelected(dx, dy)) {
        done();
        log("selection nudged", { dx, dy });
      }
      return;
    }
    // 18
    if (key === "Delete" || key === "Backspace") {
      done();
      if (ops.hasSelection()) {
        log("selection deleted", { key });
        ops.removeSelected();
      }
      return;
    }
    // 19
    if (mod && key === "z" && e.shiftKey) {
      done();
      log("redo", { shortcut: "mod+shift+z" });
      ops.redo();
      return;
    }
    if (mod && key === "z") {
      done();
      log("undo", { shortcut: "mod+z" });
      ops.undo();
      return;
    }
    if (mod && key === "y") {
      done();
      log("redo", { shortcut: "mod+y" });
      ops.redo();
      return;
    }
    // 20
    if (key === "Escape") {
      done();
      if (ops.hasSelection()) {
        log("selection cleared", { shortcut: "escape" });
        ops.clearSelection();
      } else if (s.whiteboardMode) {
        log("whiteboard exit requested", { shortcut: "escape" });
        ops.exitWhiteboardMode();
      } else {
        log("exit drawing requested", { shortcut: "escape" });
        ops.exitDrawing();
      }
    }
  }) as OverlayKeyHandler;

  handler.keyUp = (e) => {
    if (e.key === "Control" || e.key === "Meta") modArmed = false;
    if (e.key === "Escape") escapeDown = false;
  };
  handler.pointerDown = () => {
    pointerPressed = true;
  };
  handler.pointerUp = () => {
    pointerPressed = false;
  };
  handler.resetDoubleV = () => {
    lastV = undefined;
  };
  handler.reset = () => {
    modArmed = false;
    pointerPressed = false;
    lastV = undefined;
  };
  handler.forgetHeldKeys = () => {
    escapeDown = false;
  };
  return handler;
}
