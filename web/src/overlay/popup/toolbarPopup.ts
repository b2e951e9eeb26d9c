// The floating toolbar as a pop-up at the pointer while it is not pinned ("space" visibility).
import { invoke } from "../../bridge";
import { journalAction } from "../../diagnostics/journal";
import { ignoreFailure } from "../../page/failures";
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
  /** The configuration's visibility has been applied: until then the toolbar may be pinned. */
  private visibilityKnown = false;
  private listeners = new Set<() => void>();

  constructor(private readonly env: PopupEnv) {}

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  changed(): void {
    for (const l of [...this.listeners]) l();
  }

  private async scale(): Promise<number | null> {
    try {
      const scale = await this.env.scaleFactor();
      return scale > 0 ? scale : null;
    } catch {
      return null;
    }
  }

  async factor(): Promise<number> {
    const scale = await this.scale();
    return scale === null ? 1 : cssToLogical(this.env.devicePixelRatio(), scale);
  }

  async show(): Promise<void> {
    if (this.pinned) return;
    if (!this.env.layoutReady()) await this.env.settleLayout();
    const scale = await this.scale();
    const f = scale === null ? 1 : cssToLogical(this.env.devicePixelRatio(), scale);
    // The pointer on the screen, in logical pixels: the overlay need not cover its monitor (it
    // may be following a window), so its position in the overlay alone does not place the panel.
    let pointerScreen: { x: number; y: number } | null = null;
    try {
      const seeded = await invoke<{ x?: unknown; y?: unknown; screenX?: unknown; screenY?: unknown } | null>("get_overlay_pointer_position");
      if (seeded && typeof seeded.x === "number" && typeof seeded.y === "number") this.env.seedPointer({ x: seeded.x / f, y: seeded.y / f });
      if (seeded && scale !== null && Number.isFinite(seeded.screenX) && Number.isFinite(seeded.screenY)) {
        pointerScreen = { x: (seeded.screenX as number) / scale, y: (seeded.screenY as number) / scale };
      }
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
    // Without the pointer's screen position the overlay is taken to cover its monitor.
    if (bounds && !pointerScreen) pointerScreen = { x: bounds.x + p.x, y: bounds.y + p.y };
    const anchor = bounds ? pointerScreen! : p;
    const pos = popupPosition(anchor, width, height, bounds, { width: vp.width * f, height: vp.height * f });
    journalAction("toolbar popup opened", {
      pointerClient: { x: last.x, y: last.y },
      pointerScreen,
      anchorScreen: bounds ? anchor : null,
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
    void ignoreFailure(invoke("set_toolbar_popup", { visible: false, x: null, y: null }));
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
    this.visibilityKnown = true;
    if (!this.pinned && !overlayActive) return;
    this.shown = false;
    this.dragged = false;
    this.changed();
    if (overlayActive) void ignoreFailure(invoke("set_toolbar_visible", { visible: this.pinned }));
  }

  /** Whether the toolbar window may be on the screen: pinned, open at the pointer, or not known yet. */
  get mayShow(): boolean {
    return !this.visibilityKnown || this.pinned || this.shown;
  }

  /** The toolbar window was closed: hover, drag and pop-up flags are forgotten. */
  forget(): void {
    this.overPanel = false;
    this.dragged = false;
    this.shown = false;
    this.changed();
  }
}
