// The toolbar window's size and place: sized to the panel, moved with a drag of its grip, kept
// inside the overlay's monitor, re-anchored when the panel grows or shrinks much, and remembered.
import { invoke, LogicalPosition, LogicalSize } from "../bridge";
import { sendPanelHeight, TOOLBAR_PANEL_HOVER } from "./overlayBridge";
import { emit } from "../bridge";
import { answerOr, ignoreFailure } from "../page/failures";
import {
  clampBox,
  cssToLogicalFactor,
  loadToolbarPosition,
  reanchorTop,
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
}

// Every step of sizing and placing is a window operation the window manager may overtake.
const quietly = <T>(work: Promise<T>): Promise<T | undefined> => answerOr(work, undefined);

/** Screen coordinates of a pointer event, or the window origin plus page coordinates when they lie. */
export function pointerScreenPosition(
  screen: { x: number; y: number },
  page: { x: number; y: number },
  origin: { x: number; y: number },
): { x: number; y: number } {
  const derived = { x: origin.x + page.x, y: origin.y + page.y };
  const near = (a: { x: number; y: number }, b: { x: number; y: number }) =>
    Math.abs(a.x - b.x) <= 2 && Math.abs(a.y - b.y) <= 2;
  if (near(screen, derived)) return screen;
  const originAway = origin.x !== 0 || origin.y !== 0;
  const lookLikePage = near(screen, page) && originAway;
  const zeroed = screen.x === 0 && screen.y === 0 && (derived.x !== 0 || derived.y !== 0);
  return lookLikePage || zeroed ? derived : screen;
}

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

  private async moveTo(left: number, top: number, save: boolean): Promise<void> {
    await quietly(this.win.setPosition(new LogicalPosition(left, top)));
    if (save) await saveToolbarPosition(left, top, true);
  }

  /** The panel measured `measured` CSS pixels high: the window takes its size. */
  async syncSize(measured: number, persist: boolean): Promise<void> {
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
    await this.reanchor(oldHeight, next * f, persist);
  }

  async reanchor(h0: number, h1: number, persist: boolean): Promise<void> {
    if (!(h0 > 0) || !(h1 > 0) || Math.abs(h1 - h0) < 48) return;
    const position = await this.logicalPosition();
    const bounds = await this.refreshBounds();
    if (!position || !bounds) return;
    const top = reanchorTop(position.y, h0, h1, bounds);
    if (top === null) return;
    const clamped = clampBox(position.x, top, PANEL_WIDTH * this.factor, h1, bounds, 12);
    await this.moveTo(clamped.left, clamped.top, persist);
  }

  /** The pinned toolbar at its remembered place. */
  async restore(): Promise<void> {
    const stored = loadToolbarPosition(true);
    if (!stored) return;
    await this.refreshFactor();
    const logical = toLogicalPosition(stored, this.lastScale);
    let { left, top } = logical;
    const bounds = await this.refreshBounds();
    if (bounds) ({ left, top } = clampBox(left, top, PANEL_WIDTH * this.factor, this.panelHeight * this.factor, bounds));
    const moved = left !== logical.left || top !== logical.top;
    await this.moveTo(left, top, stored.coordSpace !== "logical" || moved);
  }

  /** Drawing started while pinned: back inside the overlay's monitor. */
  async reclamp(): Promise<void> {
    await this.refreshFactor();
    const position = await this.logicalPosition();
    const bounds = await this.refreshBounds();
    if (!position || !bounds) return;
    const { left, top } = clampBox(position.x, position.y, PANEL_WIDTH * this.factor, this.panelHeight * this.factor, bounds);
    if (left === position.x && top === position.y) return;
    await this.moveTo(left, top, true);
  }

  // ---- dragging by the grip ----

  get dragging(): boolean {
    return this.grab !== null;
  }

  async beginDrag(pageX: number, pageY: number): Promise<void> {
    this.grab = { x: pageX, y: pageY };
    await Promise.all([this.refreshBounds(), this.refreshFactor()]);
  }

  async dragTo(screen: { x: number; y: number }, page: { x: number; y: number }): Promise<void> {
    const grab = this.grab;
    if (!grab) return;
    const origin = await this.logicalPosition();
    const f = this.factor;
    const at = origin ? pointerScreenPosition(screen, page, { x: origin.x / f, y: origin.y / f }) : screen;
    let left = (at.x - grab.x) * f;
    let top = (at.y - grab.y) * f;
    if (this.bounds) ({ left, top } = clampBox(left, top, PANEL_WIDTH * f, this.panelHeight * f, this.bounds));
    await quietly(this.win.setPosition(new LogicalPosition(left, top)));
  }

  /** The drag ended: the place is remembered and the toolbar goes above the overlay again. */
  async endDrag(): Promise<void> {
    if (!this.grab) return;
    this.grab = null;
    const position = await this.logicalPosition();
    if (position) await saveToolbarPosition(position.x, position.y, true);
    await quietly(invoke("raise_toolbar"));
  }
}
