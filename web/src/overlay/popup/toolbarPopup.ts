// The floating toolbar as a pop-up at the pointer while it is not pinned ("space" visibility).
import { invoke } from "../../bridge";
import { journalAction } from "../../diagnostics/journal";
import { cssToLogical, popupPosition, POPUP_DEFAULT_HEIGHT, POPUP_PANEL_WIDTH, type MonitorBounds } from "./popupPlacement";

export interface PopupEnv {
  /** The page's device pixel ratio and the window's scale factor. */
  devicePixelRatio(): number;
  scaleFactor(): Promise<number>;
  viewport(): { width: number; height: number };
  layoutReady(): boolean;
  settleLayout(): Promise<void>;
  /** The last pointer position in the page, or none. */
  lastPointer(): { x: number; y: number } | null;
  seedPointer(p: { x: number; y: number }): void;
}

function boundsFrom(value: unknown): MonitorBounds | null {
  if (value === null || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  const n = (k: string) => (typeof v[k] === "number" && Number.isFinite(v[k]) ? (v[k] as number) : null);
  const x = n("left") ?? n("x");
  const y = n("top") ?? n("y");
  const width = n("width");
  const height = n("height");
  return x === null || y === null || width === null || height === null ? null : { x, y, width, height };
}

export class ToolbarPopup {
  pinned = false;
  shown = false;
  panelHeight = POPUP_DEFAULT_HEIGHT;
  overPanel = false;
  dragged = false;
  private listeners = new Set<() => void>();

  constructor(private readonly env: PopupEnv) {}

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  changed(): void {
    for (const l of [...this.listeners]) l();
  }

  async factor(): Promise<number> {
    try {
      return cssToLogical(this.env.devicePixelRatio(), await this.env.scaleFactor());
    } catch {
      return 1;
    }
  }

  async show(): Promise<void> {
    if (this.pinned) return;
    if (!this.env.layoutReady()) await this.env.settleLayout();
    const f = await this.factor();
    try {
      const seeded = await invoke<{ x?: unknown; y?: unknown } | null>("get_overlay_pointer_position");
      if (seeded && typeof seeded.x === "number" && typeof seeded.y === "number") this.env.seedPointer({ x: seeded.x / f, y: seeded.y / f });
    } catch {
      // the last pointer the page saw is used
    }
    let bounds: MonitorBounds | null = null;
    try {
      bounds = boundsFrom(await invoke("get_overlay_monitor_logical_bounds"));
    } catch {
      bounds = null;
    }
    const width = POPUP_PANEL_WIDTH * f;
    const height = this.panelHeight * f;
    const last = this.env.lastPointer() ?? { x: 0, y: 0 };
    const p = { x: last.x * f, y: last.y * f };
    const vp = this.env.viewport();
    const pos = popupPosition(p, width, height, bounds, { width: vp.width * f, height: vp.height * f });
    journalAction("toolbar popup opened", {
      pointerClient: { x: last.x, y: last.y },
      pointerScreen: bounds ? { x: bounds.x + p.x, y: bounds.y + p.y } : null,
      anchorScreen: bounds ? { x: bounds.x + p.x, y: bounds.y + p.y } : null,
      panel: { left: pos.x, top: pos.y, width, height },
      overlayViewport: vp,
      monitorBounds: bounds,
      devicePixelRatio: this.env.devicePixelRatio(),
      cssToLogical: f,
    });
    this.shown = true;
    this.changed();
    try {
      await invoke("set_toolbar_popup", { visible: true, x: pos.x, y: pos.y, width, height });
    } catch (error) {
      console.error("Failed to show toolbar popup:", error);
    }
  }

  hide(): void {
    const wasShown = this.shown;
    this.overPanel = false;
    this.dragged = false;
    this.shown = false;
    if (wasShown) this.changed();
    invoke("set_toolbar_popup", { visible: false, x: null, y: null }).catch(() => {});
  }

  /** Closes the pop-up when it is open (drawing, stamps, selecting and the text editor do). */
  close(): void {
    if (this.shown) this.hide();
  }

  toggle(): void {
    if (this.shown) this.hide();
    else void this.show();
  }

  /** "always" shows the toolbar while the overlay is active; "space" hides it until Space. */
  applyVisibility(visibility: unknown, overlayActive: boolean): void {
    this.pinned = visibility === "always";
    if (!this.pinned && !overlayActive) return;
    this.shown = false;
    this.dragged = false;
    this.changed();
    if (overlayActive) invoke("set_toolbar_visible", { visible: this.pinned }).catch(() => {});
  }

  /** The toolbar window was closed: hover, drag and pop-up flags are forgotten. */
  forget(): void {
    this.overPanel = false;
    this.dragged = false;
    this.shown = false;
    this.changed();
  }
}
