import { emitTo, invoke, LogicalSize, PhysicalPosition } from "../bridge";
import { t } from "../i18n";
import { ignoreFailure } from "../page/failures";
import { Subscriptions } from "../page/subscriptions";
import { ToastTimer } from "../page/toastTimer";
import { PIN_POINTER_HOVER } from "../toolbar/overlayBridge";
import type { PinDeps } from "./pinDeps";
import { pinKeyCommand, repeats, type PinCommand, type PinKey } from "./pinKeys";
import { PinLoader } from "./pinLoader";
import {
  anchoredPosition,
  currentZoom,
  DRAG_THRESHOLD_SQUARED,
  fitZoom,
  MAX_ZOOM,
  MIN_RESIZED_HEIGHT,
  MIN_RESIZED_WIDTH,
  minZoom,
  offScreenEdges,
  screenZoom,
  nextOpacity,
  pinSaveName,
  positiveScale,
  TOAST_MS,
  wheelSteps,
  wheelZoomFactor,
  windowSizeForZoom,
  ZOOM_BASE,
  zoomPercent,
  type Point,
} from "./pinMath";
import { initialPinView, type PinView } from "./pinView";

export type { PinView } from "./pinView";

/** What the controller needs of the component that shows it. */
export interface PinHost {
  publish(view: PinView): void;
}

/** One wheel event as the controller reads it. */
export interface PinWheel {
  deltaY: number;
  deltaMode: number;
  /** The legacy notch count (120 a notch), when the engine gives it. */
  wheelDeltaY?: number;
  ctrlKey: boolean;
  x: number;
  y: number;
}

interface ZoomRequest {
  factor: number;
  pointer: Point | null;
}

/**
 * The pin page's logic: loads the pin (a pre-warmed window waits for its payload), shows the
 * window once, zooms, fades, locks, hides the glow, drags and resizes the window, copies, saves
 * and closes. Window operations that outlive the page stop after their current step.
 */
export class PinController {
  private view: PinView;
  private readonly label: string;
  private readonly toastTimer = new ToastTimer<string>((text) => this.set({ toast: text ?? "" }));

  private mounted = false;
  private subscriptions = new Subscriptions();
  readonly loader: PinLoader;

  private dragStart: Point | null = null;
  // A press of the current click run became a window drag: its double click is no close.
  private draggedInRun = false;
  private resizeStart: { x: number; width: number; height: number } | null = null;
  private cancelResizeFrame: (() => void) | null = null;

  private pendingZoom: ZoomRequest | null = null;
  private zooming = false;
  private resetPending = false;
  private glowBusy = false;
  private saving = false;
  private lastHover = false;
  // Where the window manager last said the window is. A read of the window's place answers where
  // the program asked it to be until the manager has placed it, which for a pin pulled onto the
  // screen is not where it stands.
  private movedTo: Point | null = null;

  constructor(
    private readonly host: PinHost,
    private readonly deps: PinDeps,
  ) {
    this.label = deps.window.label;
    this.loader = new PinLoader(
      { view: () => this.view, set: (change) => this.set(change), showing: () => this.refreshZoom() },
      deps,
      this.label,
    );
    this.view = initialPinView(deps.hasFocus());
  }

  get state(): PinView {
    return this.view;
  }

  mount(): void {
    this.mounted = true;
    const subs = (this.subscriptions = new Subscriptions());
    const target = this.deps.target;
    subs.on(target, "keydown", (event) => {
      if (this.keyDown(event as KeyboardEvent)) event.preventDefault();
    });
    // A press's moves are taken from the whole page, not only over the pin: the web view hands a
    // busy page the moves it missed merged into one, which can already lie outside this small
    // window (on the root element), and that one move must still start the drag.
    subs.on(target, "pointermove", (event) => {
      const move = event as PointerEvent;
      this.pointerMove({ x: move.clientX, y: move.clientY }, move.buttons);
      this.resizeMove(move.clientX);
    });
    const up = () => {
      this.pointerUp();
      this.resizeEnd();
    };
    subs.on(target, "pointerup", up);
    subs.on(target, "pointercancel", up);
    // The window reaches its size after it shows (a pre-warmed one had another): the figure follows.
    subs.on(target, "resize", () => {
      if (!this.zooming && !this.resizeStart) this.refreshZoom();
    });
    // The window manager may put the pin elsewhere than asked (a pin of the whole screen is pulled
    // onto it): the chrome follows where the window is.
    // The event carries where the window is, which a read of the window's place may not yet say.
    void subs.listen<{ x?: unknown; y?: unknown } | null>("shell://move", (at) => {
      const known = typeof at?.x === "number" && typeof at?.y === "number";
      void this.placeChrome(known ? { x: at.x as number, y: at.y as number } : undefined);
    });
    subs.on(target, "focus", () => this.set({ focused: true }));
    subs.on(target, "blur", () => this.set({ focused: false }));

    this.loader.start();
  }

  unmount(): void {
    this.mounted = false;
    if (this.lastHover) this.sendHover(false);
    this.subscriptions.dispose();
    this.loader.stop();
    this.toastTimer.dispose();
    this.cancelResizeFrame?.();
    this.cancelResizeFrame = null;
    this.pendingZoom = null;
  }

  // ---- zoom, opacity, glow, reset, lock ----

  private refreshZoom(): void {
    void this.placeChrome();
    const width = this.deps.viewport().width;
    if (!width || width <= 2 * this.view.pad + 1) return;
    this.set({ zoomPercent: zoomPercent(currentZoom(width, this.view.pad, this.loader.image.width, this.deps.dpr())) });
  }

  /** Keeps the bar, badge and toast on the screen where the window reaches past it. */
  private async placeChrome(at?: Point): Promise<void> {
    if (at) this.movedTo = at;
    try {
      const read = this.movedTo ?? (await this.deps.window.outerPosition());
      const scale = positiveScale(await this.deps.window.scaleFactor());
      if (!this.mounted) return;
      // A move told while the place was read is newer than the read.
      const position = this.movedTo ?? read;
      const { width, height } = this.deps.viewport();
      const edges = offScreenEdges({ x: position.x / scale, y: position.y / scale, width, height }, this.deps.screenArea());
      const now = this.view.offScreen;
      if (edges.top !== now.top || edges.right !== now.right || edges.bottom !== now.bottom || edges.left !== now.left)
        this.set({ offScreen: edges });
    } catch {
      // the window is going away; its chrome stays where it is
    }
  }

  /** Zooms by `factor` about `pointer` (the window's centre when null); requests merge while one runs. */
  requestZoom(factor: number, pointer: Point | null): void {
    if (!(typeof factor === "number" && factor > 0 && Number.isFinite(factor))) return;
    this.pendingZoom = { factor: (this.pendingZoom?.factor ?? 1) * factor, pointer };
    if (this.zooming) return;
    this.zooming = true;
    void (async () => {
      while (this.pendingZoom && this.mounted) {
        const next = this.pendingZoom;
        this.pendingZoom = null;
        await this.applyZoom(next);
      }
      this.zooming = false;
      if (this.resetPending) {
        this.resetPending = false;
        this.reset();
      }
    })();
  }

  private async applyZoom({ factor, pointer }: ZoomRequest): Promise<void> {
    const { width, height } = this.deps.viewport();
    const pad = this.view.pad;
    if (this.view.resizing || width <= 2 * pad || height <= 2 * pad || !this.loader.image.width) return;
    const ratio = this.deps.dpr();
    const zoom = currentZoom(width, pad, this.loader.image.width, ratio);
    // Zooming in stops where the window would outgrow the screen, as resizing does: a large
    // pin at 400% would ask for a window X cannot map and gigabytes to paint it.
    const largest = Math.max(zoom, Math.min(MAX_ZOOM, screenZoom(this.deps.availableScreen(), pad, ratio, this.loader.image)));
    const target = Math.min(largest, Math.max(minZoom(ratio, this.loader.image.width), zoom * factor));
    if (Math.abs(target - zoom) < 0.001) {
      this.refreshZoom();
      return;
    }
    const win = this.deps.window;
    try {
      const position = await win.outerPosition();
      const scale = positiveScale(await win.scaleFactor());
      if (!this.mounted) return;
      const size = windowSizeForZoom(this.loader.image, target, ratio, pad);
      await win.setSize(new LogicalSize(size.width, size.height));
      if (!this.mounted) return;
      const at = anchoredPosition(
        pointer ?? { x: width / 2, y: height / 2 },
        { x: position.x / scale, y: position.y / scale },
        { width, height },
        size,
        pad,
      );
      await win.setPosition(new PhysicalPosition(Math.round(at.x * scale), Math.round(at.y * scale)));
    } catch (error) {
      console.error("Failed to zoom pin:", error);
      return;
    }
    await this.deps.afterPaint();
    if (!this.mounted) return;
    const percent = zoomPercent(currentZoom(this.deps.viewport().width, this.view.pad, this.loader.image.width, this.deps.dpr()));
    this.set({ zoomPercent: percent });
    void this.placeChrome();
    this.toast(`${t("pin.zoom")} ${percent}%`);
  }

  /** Opacity back to 1 and the zoom that fits the screen, at most 100%. */
  reset(): void {
    if (this.view.resizing) return;
    if (this.zooming) {
      this.resetPending = true;
      return;
    }
    this.set({ opacity: 1 });
    const ratio = this.deps.dpr();
    const pad = this.view.pad;
    const fit = fitZoom(this.deps.availableScreen(), pad, ratio, this.loader.image);
    const target = Math.min(MAX_ZOOM, Math.max(minZoom(ratio, this.loader.image.width), fit));
    const zoom = currentZoom(this.deps.viewport().width, pad, this.loader.image.width, ratio);
    if (Math.abs(target - zoom) > 0.001) {
      this.requestZoom(target / zoom, null);
    } else {
      this.refreshZoom();
      this.toast(t("pin.resetDone"));
    }
  }

  /** Shows or hides the glow margin; the window grows or shrinks around the image, which stays put. */
  async toggleGlow(): Promise<void> {
    if (this.glowBusy) return;
    const showing = !this.view.glow;
    const target = showing ? this.loader.glowPad : 0;
    if (target === this.view.pad) {
      this.set({ glow: showing });
      this.deps.writeGlow(this.label, showing);
      return;
    }
    if (this.view.resizing || this.zooming || this.dragStart) return;
    this.glowBusy = true;
    const d = target - this.view.pad;
    const win = this.deps.window;
    try {
      const position = await win.outerPosition();
      const scale = positiveScale(await win.scaleFactor());
      const { width, height } = this.deps.viewport();
      await win.setSize(new LogicalSize(width + 2 * d, height + 2 * d));
      await win.setPosition(new PhysicalPosition(position.x - Math.round(d * scale), position.y - Math.round(d * scale)));
      this.set({ pad: target, glow: showing });
      this.deps.writeGlow(this.label, showing);
      this.toast(showing ? t("pin.glowShown") : t("pin.glowHidden"));
      this.deps.onNextFrame(() => this.refreshZoom());
    } catch (error) {
      console.error("Failed to toggle pin glow:", error);
    } finally {
      this.glowBusy = false;
    }
  }

  toggleLock(): void {
    const locked = !this.view.locked;
    this.set({ locked });
    this.toast(locked ? t("pin.locked") : t("pin.unlocked"));
  }

  // ---- actions ----

  copy(): void {
    invoke("pin_copy").then(
      () => this.toast(t("pin.copied")),
      (error) => {
        console.error("Pin copy failed:", error);
        this.toast(t("pin.failed"));
      },
    );
  }

  /** One save at a time: a held Ctrl+S or a second press while the dialog is open does nothing. */
  save(): void {
    if (this.saving) return;
    this.saving = true;
    invoke<boolean>("pin_save", { fileName: pinSaveName(this.deps.now()) })
      .then(
        (saved) => {
          if (saved) this.toast(t("pin.saved"));
        },
        (error) => {
          console.error("Pin save failed:", error);
          this.toast(t("pin.failed"));
        },
      )
      .finally(() => {
        this.saving = false;
      });
  }

  close(): void {
    void ignoreFailure(invoke("pin_close"));
  }

  private readonly commands: Record<PinCommand, () => void> = {
    close: () => this.close(),
    copy: () => this.copy(),
    save: () => this.save(),
    reset: () => this.reset(),
    lock: () => this.toggleLock(),
    glow: () => void this.toggleGlow(),
    zoomIn: () => this.requestZoom(ZOOM_BASE, null),
    zoomOut: () => this.requestZoom(1 / ZOOM_BASE, null),
  };

  /** A key-down on the page; answers whether it was handled (a held key may do nothing more). */
  keyDown(event: PinKey): boolean {
    const command = pinKeyCommand(event);
    if (!command) return false;
    if (!event.repeat || repeats(command)) this.commands[command]();
    return true;
  }

  // ---- pointer ----

  pointerEnter(): void {
    this.set({ hovered: true });
    // The bar shows on hover: placed for where the window is now (a drag may have moved it).
    void this.placeChrome();
    this.sendHover(true);
  }

  pointerLeave(): void {
    this.set({ hovered: false });
    this.sendHover(false);
  }

  private sendHover(hovered: boolean): void {
    if (this.lastHover === hovered) return;
    this.lastHover = hovered;
    void ignoreFailure(emitTo("overlay", PIN_POINTER_HOVER, { label: this.label, hovered }));
  }

  /** A press on the page: focus, and the start of a possible window drag. */
  pointerDown(p: Point, button: number): void {
    if (button !== 0) return;
    this.set({ focused: true });
    void ignoreFailure(this.deps.window.setFocus());
    if (this.view.locked || this.zooming) return;
    this.dragStart = p;
  }

  /** Beyond 4 pixels with the primary button held, the press becomes the shell's window drag. */
  pointerMove(p: Point, buttons: number): void {
    const start = this.dragStart;
    if (!start) return;
    if ((buttons & 1) === 0) {
      this.dragStart = null;
      return;
    }
    const dx = p.x - start.x;
    const dy = p.y - start.y;
    if (dx * dx + dy * dy <= DRAG_THRESHOLD_SQUARED) return;
    this.dragStart = null;
    this.draggedInRun = true;
    void ignoreFailure(this.deps.window.startDragging());
  }

  /**
   * The mouse's press `clicks` of a run (the browser's click count). The window moves with the
   * pointer in a drag, so a quick next press lands on the same spot of the page and makes a run.
   */
  mouseDown(clicks: number): void {
    if (clicks <= 1) this.draggedInRun = false;
  }

  /** A double click closes the pin, unless one of its presses dragged the window. */
  doubleClick(): void {
    if (!this.draggedInRun) this.close();
  }

  /** Release or cancel: the press is forgotten. */
  pointerUp(): void {
    this.dragStart = null;
  }

  /** The wheel zooms about the pointer; with Ctrl it changes the opacity. */
  wheel(event: PinWheel): void {
    if (this.view.resizing || this.dragStart) return;
    const steps = wheelSteps(event.deltaY, event.deltaMode, event.wheelDeltaY);
    if (!event.ctrlKey) {
      this.requestZoom(wheelZoomFactor(steps), { x: event.x, y: event.y });
      return;
    }
    const opacity = nextOpacity(this.view.opacity, steps);
    if (opacity === this.view.opacity) return;
    this.set({ opacity });
    this.toast(`${t("pin.opacity")} ${Math.round(opacity * 100)}%`);
  }

  /** A press on the resize handle; answers whether resizing started (the page then takes the pointer). */
  resizeDown(x: number, button: number): boolean {
    if (button !== 0 || this.zooming) return false;
    void ignoreFailure(this.deps.window.setFocus());
    const { width, height } = this.deps.viewport();
    const pad = this.view.pad;
    this.resizeStart = {
      x,
      width: Math.max(MIN_RESIZED_WIDTH, width - 2 * pad),
      height: Math.max(MIN_RESIZED_HEIGHT, height - 2 * pad),
    };
    this.set({ focused: true, resizing: true });
    return true;
  }

  /** The image keeps its aspect ratio: only the horizontal movement counts; one window size per frame. */
  private resizeMove(x: number): void {
    const start = this.resizeStart;
    if (!start) return;
    const pad = this.view.pad;
    const maxWidth = Math.max(MIN_RESIZED_WIDTH, this.deps.availableScreen().width - 2 * pad);
    const width = Math.min(maxWidth, Math.max(MIN_RESIZED_WIDTH, start.width + x - start.x));
    const height = Math.max(MIN_RESIZED_HEIGHT, width / (this.loader.image.width / this.loader.image.height));
    this.cancelResizeFrame?.();
    this.cancelResizeFrame = this.deps.onNextFrame(() => {
      this.cancelResizeFrame = null;
      void ignoreFailure(this.deps.window.setSize(new LogicalSize(width + 2 * pad, height + 2 * pad)));
    });
  }

  private resizeEnd(): void {
    if (!this.resizeStart) return;
    this.resizeStart = null;
    this.set({ resizing: false });
    this.deps.onNextFrame(() => this.refreshZoom());
  }

  // ---- plumbing ----

  private toast(text: string): void {
    this.toastTimer.show(text, TOAST_MS);
  }

  private set(change: Partial<PinView>): void {
    this.view = { ...this.view, ...change };
    if (this.mounted) this.host.publish(this.view);
  }
}
