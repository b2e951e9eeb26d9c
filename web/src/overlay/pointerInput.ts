// Pointer, pen and wheel input on the overlay's preview canvas, fed to the drawing engine.
import { invoke } from "../bridge";
import { toolAfterStroke } from "../config/settingsValues";
import { TEXT_SIZE_TOOLS, WIDTH_PRESETS, type DrawingEngine, type InputSample, type ToolId } from "../drawing";
import { journal } from "../diagnostics/journal";
import { t } from "../i18n";
import { waitForFrames } from "../page/frames";
import { steppedPreset, wheelDirection } from "./lineWidths";
import type { OverlayController } from "./overlayController";

/** A pointer must move this far from its press before the press counts as moved. */
export const PRESS_MOVE_PX = 5;

/** Tools whose width is a text size: the wheel's toast names the size. */


/** The tool a held modifier picks for one stroke, if any. */
export function modifierTool(e: { ctrlKey: boolean; shiftKey: boolean; altKey: boolean }): ToolId | null {
  if (e.ctrlKey && e.shiftKey) return "arrow";
  if (e.ctrlKey) return "rect";
  if (e.shiftKey) return "ellipse";
  if (e.altKey) return "line";
  return null;
}

/** The samples of one move: its coalesced events where the browser has them. */
export function samplesOf(e: PointerEvent): InputSample[] {
  const coalesced = typeof e.getCoalescedEvents === "function" ? e.getCoalescedEvents() : [];
  const events = coalesced.length > 0 ? coalesced : [e];
  return events.map((c) => ({ x: c.clientX, y: c.clientY, pressure: c.pressure, timeStamp: c.timeStamp }));
}

/**
 * The window manager may raise the overlay over the toolbar on a press, so the toolbar is raised
 * again as the gesture starts, once the press's first ink is on the screen: its frame is painted
 * in the press's own rendering update, and the display's next frame may follow within a
 * millisecond, so the raise waits for the frame after that, a whole display frame later.
 * Restacking windows while the ink is still on its way through the host, the X server and the
 * compositor holds it back. Nothing waits for the answer, which would hold the gesture back by a
 * round trip. A toolbar that is not on the screen then (the press closed the pop-up) needs no
 * raise: the round trip would only come beside the drag's first moves.
 */
function raiseToolbarAfterFirstInk(toolbarMayShow: () => boolean): void {
  void waitForFrames(3)
    .then(() => (toolbarMayShow() ? invoke("raise_toolbar") : undefined))
    .catch((error) => console.error("Failed to raise toolbar above overlay:", error));
}

/** A pen that left the range without an up event: no buttons and no pressure. */
function penLifted(e: PointerEvent): boolean {
  return e.pointerType === "pen" && e.buttons === 0 && e.pressure === 0;
}

/** A press that waited for the layout to settle. */
export interface HeldPress {
  event: PointerEvent;
  /** The element pressed on (the event no longer names it once the wait is over). */
  target: HTMLElement | null;
  /** The moves made during the wait. */
  held: InputSample[];
  /** The button came up during the wait. */
  released: boolean;
}

/** What the editing tools do with the pointer (selection, stamps, text, right-button erasing). */
export interface PointerHooks {
  /** A press happened or ended (the keyboard map arms copy and paste only between presses). */
  pressStarted(): void;
  /** `releasedAt`: the release's time stamp, when a release ended the press. */
  pressEnded(releasedAt?: number): void;
  /** A left press while the text editor is open: it commits the editor; true when it did. */
  pressWithEditorOpen(): boolean;
  /** Whether the text editor is open (a press made before it opened never commits it). */
  editorOpen?(): boolean;
  /** A drawing tool's press on a hovered record moves it instead (the drag mode setting). */
  dragToMove(ctrlKey: boolean): boolean;
  selectPress(p: InputSample, modifiers: { shiftKey: boolean; ctrlKey: boolean; altKey: boolean }): void;
  startDragMove(p: InputSample): void;
  placeStamp(p: InputSample): void;
  closePopup(): void;
  /** Whether the toolbar window may be on the screen (pinned, or its pop-up open); true when unknown. */
  toolbarMayShow?(): boolean;
  /** A move while a drag, reshape or marquee runs; true when it was one. */
  gestureMove(e: PointerEvent): boolean;
  hover(e: PointerEvent): void;
  /** The release of a drag, reshape or marquee; true when it was one. */
  gestureEnd(e: PointerEvent | null): boolean;
  gestureActive(): boolean;
  /** A right press, once the layout has settled. */
  rightPress(press: HeldPress): void;
  /** The release of the right-button eraser's pointer; true when it was. */
  rightRelease(e: PointerEvent): boolean;
  /** Ctrl+wheel chose a width preset: the selection takes it (not while drawing). */
  restyleSelection(width: number): void;
  /** Ctrl+wheel's toast: the width's label with its bar. */
  widthToast(width: number, label: string): void;
}

export class PointerInput {
  private hooks: Partial<PointerHooks> = {};
  private generation = 0;
  private pressPoint = { x: 0, y: 0 };
  private moved = false;
  private capturedId: number | null = null;
  /** The element holding the pointer for the press, until its release. */
  private capturedBy: HTMLElement | null = null;
  private button = 0;
  private pressure = 0;
  private pointerType = "mouse";
  private toolBefore: ToolId | null = null;
  private rawUpdates: ((e: Event) => void) | null = null;
  /** Moves of a press that waits for the layout to settle, and the buttons they are kept for. */
  private heldMoves: InputSample[] | null = null;
  private heldButtons = 0;
  lastPoint: { x: number; y: number } | null = null;

  constructor(
    private readonly engine: DrawingEngine,
    private readonly controller: OverlayController,
  ) {
    controller.onFinishInteractions(() => this.finish(null, false));
  }

  /** The editing layer takes the presses the drawing tools do not; it lets go when it unmounts. */
  attach(hooks: PointerHooks): () => void {
    this.hooks = hooks;
    return () => {
      if (this.hooks === hooks) this.hooks = {};
    };
  }

  get hasMoved(): boolean {
    return this.moved;
  }

  async down(e: PointerEvent): Promise<void> {
    this.controller.flushSnapshotsOfShownRecords();
    if (e.button === 2) {
      await this.rightDown(e);
      return;
    }
    if (e.button !== 0 || !this.controller.drawingInput) return;
    const g = ++this.generation;
    this.hooks.pressStarted?.();
    this.pressPoint = { x: e.clientX, y: e.clientY };
    this.moved = false;
    this.button = e.button;
    this.pressure = e.pressure;
    this.pointerType = e.pointerType || "mouse";
    const target = e.currentTarget as HTMLElement | null;
    const pointerId = e.pointerId;
    const sample: InputSample = { x: e.clientX, y: e.clientY, pressure: e.pressure, timeStamp: e.timeStamp };
    const modifiers = { ctrlKey: e.ctrlKey, shiftKey: e.shiftKey, altKey: e.altKey };

    // The presses of a double-click made while the layout settles come back after it has opened
    // the editor: only a press made while the editor was open commits it.
    const editorWasOpen = this.hooks.editorOpen?.() ?? true;
    const held = await this.settled(1);
    const released = g !== this.generation;
    this.lastPoint = { x: sample.x, y: sample.y };
    if (editorWasOpen && this.hooks.pressWithEditorOpen?.()) return;
    const tool = this.engine.tool;
    const dragMove = tool !== "eraser" && tool !== "select" && (this.hooks.dragToMove?.(e.ctrlKey) ?? false);
    // A selection or move gesture released before it began has nothing to do.
    if (released && (tool === "select" || dragMove)) {
      this.hooks.pressEnded?.();
      return;
    }
    if (tool === "select" || dragMove || (tool !== "text" && tool !== "stamp")) this.capture(target, pointerId);
    raiseToolbarAfterFirstInk(() => this.hooks.toolbarMayShow?.() ?? true);
    if (tool === "select" || dragMove) {
      if (tool === "select") this.hooks.selectPress?.(sample, modifiers);
      else this.hooks.startDragMove?.(sample);
      return;
    }
    if (tool === "text" || tool === "stamp") {
      if (tool === "stamp") this.hooks.placeStamp?.(sample);
      this.hooks.pressEnded?.();
      return;
    }
    this.hooks.closePopup?.();
    const picked = modifierTool(modifiers);
    if (picked && picked !== this.engine.tool) {
      this.toolBefore = this.engine.tool;
      this.engine.setTool(picked);
    }
    if (g === this.generation) {
      this.capture(target, pointerId);
      if (this.pointerType === "pen") this.startRawUpdates(pointerId);
    }
    this.engine.startDraw(sample, this.pointerType);
    if (held.length > 0) this.engine.drawBatch(held, e.altKey);
    // The button came up during the waits: the press leaves a dot (or the moves it made).
    if (g !== this.generation) this.finish(null);
  }

  /** The right button erases; its press waits for the layout as a left press does. */
  private async rightDown(e: PointerEvent): Promise<void> {
    if (!this.controller.drawingInput) return;
    const g = ++this.generation;
    const target = e.currentTarget as HTMLElement | null;
    const held = await this.settled(2);
    this.hooks.rightPress?.({ event: e, target, held, released: g !== this.generation });
  }

  /**
   * Right after the overlay shows, its layout settles for a few frames. A press waits for it and
   * is then acted on: the moves made meanwhile with `buttons` held are kept for its stroke, and a
   * release meanwhile ends the stroke (a quick click leaves a dot) instead of dropping the press.
   */
  private async settled(buttons: number): Promise<InputSample[]> {
    const held: InputSample[] = [];
    if (this.engine.layoutReady) return held;
    this.heldMoves = held;
    this.heldButtons = buttons;
    try {
      await this.engine.settleLayout();
    } finally {
      this.heldMoves = null;
    }
    return held;
  }

  move(e: PointerEvent): void {
    this.lastPoint = { x: e.clientX, y: e.clientY };
    if (Math.hypot(e.clientX - this.pressPoint.x, e.clientY - this.pressPoint.y) > PRESS_MOVE_PX) this.moved = true;
    if (this.heldMoves && (e.buttons & this.heldButtons) !== 0) {
      this.heldMoves.push(...samplesOf(e));
      return;
    }
    if (this.hooks.gestureMove?.(e)) return;
    if (!this.engine.activeStroke) {
      this.hooks.hover?.(e);
      return;
    }
    if (penLifted(e)) {
      this.finish(null);
      return;
    }
    if (this.rawUpdates) return;
    this.pressure = e.pressure;
    this.engine.drawBatch(samplesOf(e), e.altKey);
  }

  /** A release or cancel of the captured pointer (or any left release when nothing is captured). */
  up(e: PointerEvent): void {
    if (this.hooks.rightRelease?.(e)) return;
    if (this.capturedId !== null && e.pointerId !== this.capturedId) return;
    if (e.type === "pointerleave" && this.hooks.gestureActive?.()) return;
    if (e.type === "pointercancel" || e.button === 0 || e.button === 2) this.generation++;
    this.finish(e);
  }

  get pressPosition(): { x: number; y: number } {
    return this.pressPoint;
  }

  wheel(e: WheelEvent): void {
    if (!this.controller.getView().active || !e.ctrlKey) return;
    e.preventDefault();
    const direction = wheelDirection(e.deltaY);
    if (direction === 0) return;
    const next = steppedPreset(this.engine.getState().lineWidth, direction);
    if (!this.engine.activeStroke) this.hooks.restyleSelection?.(next);
    this.engine.setLineWidth(next, this.lastPoint ?? undefined);
    const label = WIDTH_PRESETS.find((preset) => preset.width === next)?.label ?? "m";
    const group = TEXT_SIZE_TOOLS.has(this.engine.tool) ? "textSizes" : "widths";
    this.hooks.widthToast?.(next, t(`${group}.${label}`));
    this.controller.widthSaver.schedule();
  }

  private capture(target: HTMLElement | null, pointerId: number): void {
    this.capturedId = pointerId;
    this.capturedBy = target;
    try {
      target?.setPointerCapture(pointerId);
    } catch {
      // the pointer is already gone; its release still arrives on the window
    }
  }

  /**
   * A press ended before its button came up (a capture's start) lets go of the pointer: held
   * by the canvas, every move until the release went to it, and the capture's layer heard none.
   */
  private letGoOfPointer(): void {
    const target = this.capturedBy;
    this.capturedBy = null;
    if (!target || this.capturedId === null) return;
    try {
      if (target.hasPointerCapture(this.capturedId)) target.releasePointerCapture(this.capturedId);
    } catch {
      // the pointer is gone already
    }
  }

  private startRawUpdates(pointerId: number): void {
    if (this.rawUpdates || !("onpointerrawupdate" in window)) return;
    const listener = (event: Event) => {
      const e = event as PointerEvent;
      if (e.pointerId !== pointerId || !this.engine.activeStroke) return;
      if (penLifted(e)) this.finish(null);
      else this.engine.drawBatch(samplesOf(e), e.altKey);
    };
    this.rawUpdates = listener;
    window.addEventListener("pointerrawupdate", listener);
  }

  private stopRawUpdates(): void {
    if (!this.rawUpdates) return;
    window.removeEventListener("pointerrawupdate", this.rawUpdates);
    this.rawUpdates = null;
  }

  private endStroke(): void {
    const stroke = this.engine.activeStroke;
    if (!stroke) return;
    const pointCount = this.engine.getActiveStrokePointCount();
    const stats = this.engine.getStrokeSamplingStats();
    this.engine.endDraw();
    const rawDpr = window.devicePixelRatio || 1;
    const effectiveDpr = this.engine.effectiveDpr();
    journal("pointer", "stroke end", {
      pointerType: this.pointerType,
      button: this.button,
      pressure: this.pressure,
      pointerId: this.capturedId,
      pointCount,
      minDistSq: stats.minDistSq,
      rawDpr,
      effectiveDpr,
      dprCapped: rawDpr - effectiveDpr > 0.000001,
      viewport: stats.viewport,
      canvas: this.engine.canvasInfo(),
      overlayLayoutReady: this.engine.layoutReady,
    });
  }

  /** Ends whatever the pointer is doing; `e` is the release, when there is one. */
  finish(e: PointerEvent | null, autoRevert = true): void {
    // A release lets go of the pointer by itself.
    if (e === null) this.letGoOfPointer();
    else this.capturedBy = null;
    // The release point ends the stroke: the web view may still hold the last moves back, and an
    // object eraser needs it to reach what lies under it.
    if (e?.type === "pointerup" && this.engine.activeStroke) {
      this.engine.draw({ x: e.clientX, y: e.clientY, pressure: e.pressure, timeStamp: e.timeStamp }, e.altKey);
    }
    if (this.hooks.gestureEnd?.(e)) {
      this.capturedId = null;
      this.hooks.pressEnded?.(e?.timeStamp);
      return;
    }
    if (this.capturedId === null && !this.engine.activeStroke) {
      this.hooks.pressEnded?.(e?.timeStamp);
      return;
    }
    this.hooks.pressEnded?.(e?.timeStamp);
    this.endStroke();
    this.capturedId = null;
    this.stopRawUpdates();
    const current = this.engine.tool;
    const next = toolAfterStroke({
      toolBeforeModifier: this.toolBefore,
      currentTool: current,
      allowAutoRevert: autoRevert,
      autoRevertToPen: this.controller.settings.autoRevertToPen,
    });
    if (next) this.engine.setTool(next);
    this.toolBefore = null;
  }
}
