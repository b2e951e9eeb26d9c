// The toolbar window's size and place: sized to the panel, moved with a drag of its grip, kept
// inside the overlay's monitor, re-anchored when the panel grows or shrinks much, and remembered.
import { invoke, LogicalPosition, LogicalSize } from "../bridge";
import { sendPanelHeight, TOOLBAR_PANEL_HOVER } from "./overlayBridge";
import { emit } from "../bridge";
import { answerOr, ignoreFailure } from "../page/failures";
import {
  clampBox,
  cssToLogicalFactor,
  reanchorTop,
  rememberedToolbarWindowPosition,
  saveToolbarPosition,
  toLogicalPosition,
  type Bounds,
} from "./toolbarPosition";

export const PANEL_WIDTH = 320;
export const PANEL_START_HEIGHT = 234;
const MIN_SIDE = 64;

/** What the geometry needs of its own window (the bridge's AppWindow fits). */
export interface GeometryWindow {
  outerPosition(): Promise<{ x: number; y: number }>;
  outerSize(): Promise<{ width: number; height: number }>;
  scaleFactor(): Promise<number>;
  setPosition(position: LogicalPosition): Promise<void>;
  setSize(size: LogicalSize): Promise<void>;
  /** The host moves the window with the pointer until the button is released. */
  startDragging(): Promise<void>;
}

// Every step of sizing and placing is a window operation the window manager may overtake.
const quietly = <T>(work: Promise<T>): Promise<T | undefined> => answerOr(work, undefined);

/** Sends "toolbar-panel-hover" only when the answer changes. */
export function createHoverTracker(send: (hovered: boolean) => void = (h) => void ignoreFailure(emit(TOOLBAR_PANEL_HOVER, h))) {
  let hovered = false;
  return {
    get hovered() {
      return hovered;
    },
    update(inside: boolean, dragging: boolean): void {
      const next = inside || (dragging && hovered);
      if (next === hovered) return;
      hovered = next;
      send(hovered);
    },
    /** The panel is hovered whatever the pointer says (a drag start, a toggle of the panel). */
    force(on: boolean): void {
      if (on === hovered) return;
      hovered = on;
      send(hovered);
    },
  };
}

export class ToolbarWindowGeometry {
  /** The last measured panel height in CSS pixels. */
  panelHeight = PANEL_START_HEIGHT;
  /** CSS pixels to logical pixels. */
  factor = 1;
  bounds: Bounds | null = null;
  private grab: { x: number; y: number } | null = null;
  private lastScale = 1;
  // The window's own steps one after the other: a step reads the place, then moves from it, and
  // another step's move in between would be undone.
  private steps: Promise<unknown> = Promise.resolve();
  // Counts the program's own placements (a pop-up opened at the pointer): a step that read the
  // place before one leaves the window where the program put it.
  private placements = 0;

  constructor(
    private readonly win: GeometryWindow,
    private readonly dpr: () => number | undefined = () => globalThis.devicePixelRatio,
  ) {}

  async refreshFactor(): Promise<number> {
    const scale = await quietly(this.win.scaleFactor());
    if (typeof scale === "number" && scale > 0) this.lastScale = scale;
    this.factor = cssToLogicalFactor(this.dpr(), this.lastScale);
    return this.factor;
  }

  async refreshBounds(): Promise<Bounds | null> {
    const bounds = await quietly(invoke<Bounds | null>("get_overlay_monitor_logical_bounds"));
    this.bounds = bounds && typeof bounds.left === "number" ? bounds : null;
    return this.bounds;
  }

  private async logicalPosition(): Promise<{ x: number; y: number } | null> {
    const position = await quietly(this.win.outerPosition());
    if (!position) return null;
    return { x: position.x / this.lastScale, y: position.y / this.lastScale };
  }

  private serial<T>(step: () => Promise<T>): Promise<T> {
    const run = this.steps.then(step, step);
    this.steps = run.catch(() => undefined);
    return run;
  }

  /** The program placed the window itself. */
  placedByProgram(): void {
    this.placements += 1;
  }

  private async moveTo(left: number, top: number, save: boolean, seen = this.placements): Promise<void> {
    if (seen !== this.placements) return;
    await quietly(this.win.setPosition(new LogicalPosition(left, top)));
    if (save) await saveToolbarPosition(left, top, true);
  }

  /** The panel measured `measured` CSS pixels high: the window takes its size. */
  syncSize(measured: number, persist: boolean): Promise<void> {
    return this.serial(() => this.resize(measured, persist));
  }

  private async resize(measured: number, persist: boolean): Promise<void> {
    const seen = this.placements;
    await this.refreshFactor();
    const f = this.factor;
    let oldHeight = this.panelHeight * f;
    const outer = await quietly(this.win.outerSize());
    if (outer && outer.height / this.lastScale >= MIN_SIDE) oldHeight = outer.height / this.lastScale;
    const next = Math.ceil(measured);
    if (!(next > 0) || !(PANEL_WIDTH > 0)) return;
    this.panelHeight = next;
    void ignoreFailure(sendPanelHeight(next));
    await quietly(this.win.setSize(new LogicalSize(Math.ceil(PANEL_WIDTH * f), Math.ceil(next * f))));
    await this.reanchor(oldHeight, next * f, persist, seen);
  }

  async reanchor(h0: number, h1: number, persist: boolean, seen = this.placements): Promise<void> {
    if (!(h0 > 0) || !(h1 > 0) || Math.abs(h1 - h0) < 48) return;
    // The place is read last, just before the move that starts from it.
    const bounds = await this.refreshBounds();
    const position = await this.logicalPosition();
    if (!position || !bounds) return;
    const top = reanchorTop(position.y, h0, h1, bounds);
    if (top === null) return;
    const clamped = clampBox(position.x, top, PANEL_WIDTH * this.factor, h1, bounds, 12);
    await this.moveTo(clamped.left, clamped.top, persist, seen);
  }

  /** The pinned toolbar at its remembered place (`configured`: the configuration's `ui.toolbarWindowPosition`). */
  restore(configured?: unknown): Promise<void> {
    return this.serial(async () => {
      const stored = rememberedToolbarWindowPosition(configured);
      if (!stored) return;
      await this.refreshFactor();
      const logical = toLogicalPosition(stored, this.lastScale);
      let { left, top } = logical;
      const bounds = await this.refreshBounds();
      if (bounds) ({ left, top } = clampBox(left, top, PANEL_WIDTH * this.factor, this.panelHeight * this.factor, bounds));
      const moved = left !== logical.left || top !== logical.top;
      await this.moveTo(left, top, stored.coordSpace !== "logical" || moved);
    });
  }

  /** Drawing started while pinned: back inside the overlay's monitor. */
  reclamp(): Promise<void> {
    return this.serial(async () => {
      const seen = this.placements;
      await this.refreshFactor();
      const position = await this.logicalPosition();
      const bounds = await this.refreshBounds();
      if (!position || !bounds) return;
      const { left, top } = clampBox(position.x, position.y, PANEL_WIDTH * this.factor, this.panelHeight * this.factor, bounds);
      if (left === position.x && top === position.y) return;
      await this.moveTo(left, top, true, seen);
    });
  }

  // ---- dragging by the grip ----

  get dragging(): boolean {
    return this.grab !== null;
  }

  /**
   * The grip was pressed: the host moves the window with the pointer from here, from the
   * pointer's place on the screen as the display reports it. A page's screen coordinates lag
   * while its window moves, so a drag computed from them ends short of the pointer.
   */
  async beginDrag(pageX: number, pageY: number): Promise<void> {
    this.grab = { x: pageX, y: pageY };
    await quietly(this.win.startDragging());
  }

  /** The drag ended: the toolbar stays inside the monitor, the place is remembered and it goes above the overlay again. */
  endDrag(): Promise<void> {
    if (!this.grab) return Promise.resolve();
    this.grab = null;
    return this.serial(async () => {
      await this.refreshFactor();
      const position = await this.logicalPosition();
      const bounds = await this.refreshBounds();
      if (position) {
        let { x: left, y: top } = position;
        if (bounds) ({ left, top } = clampBox(left, top, PANEL_WIDTH * this.factor, this.panelHeight * this.factor, bounds));
        if (left !== position.x || top !== position.y) await quietly(this.win.setPosition(new LogicalPosition(left, top)));
        await saveToolbarPosition(left, top, true);
      }
      await quietly(invoke("raise_toolbar"));
    });
  }
}
