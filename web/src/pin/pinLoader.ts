import { imageUrl, invoke, NATIVE_DOM_EVENTS, NATIVE_EVENTS } from "../bridge";
import { t } from "../i18n";
import { answerOr, ignoreFailure } from "../page/failures";
import { Subscriptions } from "../page/subscriptions";
import type { PinDeps } from "./pinDeps";
import { DEFAULT_BACKGROUND, DEFAULT_PAD, LOAD_WATCHDOG_MS, type Size } from "./pinMath";
import type { PinView } from "./pinView";

/** What the native side says about a pin (get_pin_image, "pin-image"). */
export interface PinPayload {
  label?: string;
  path?: string;
  width?: number;
  height?: number;
  background?: string;
  pad?: number;
}

/** What loading needs of the page's state. */
export interface PinLoaderHost {
  view(): PinView;
  set(change: Partial<PinView>): void;
  /** The window is about to show: the zoom figure follows its size. */
  showing(): void;
}

/**
 * Finds the pin's payload (a pre-warmed window waits for it), loads its image as a data address or
 * through the image scheme, and shows the window once per payload, with the failure text when the
 * image cannot load or never does within the watchdog's time.
 */
export class PinLoader {
  /** The margin the payload asks for; the view's pad is 0 while the glow is hidden. */
  glowPad = DEFAULT_PAD;
  /** Physical pixels, 1 until known. */
  image: Size = { width: 1, height: 1 };
  private path = "";
  private shown = false;
  private warmSettled = false;
  /** The page has gone: a late answer neither loads nor shows anything. */
  private stopped = false;
  private watchdog: ReturnType<typeof setTimeout> | null = null;
  /** The pre-warmed window's payload and retry listeners, dropped once shown. */
  private warmSubscriptions = new Subscriptions();

  constructor(
    private readonly host: PinLoaderHost,
    private readonly deps: Pick<PinDeps, "warm" | "target" | "readGlow">,
    private readonly label: string,
  ) {}

  start(): void {
    if (!this.deps.warm) {
      this.startWatchdog();
      invoke<PinPayload>("get_pin_image").then(
        (payload) => this.applyPayload(payload),
        (error) => {
          console.error("Failed to load pin:", error);
          this.fail();
        },
      );
      return;
    }
    const warm = (this.warmSubscriptions = new Subscriptions());
    warm.on(this.deps.target, NATIVE_DOM_EVENTS.pinRetry, () => {
      if (this.warmSettled) return;
      invoke<PinPayload>("get_pin_image").then(
        (payload) => this.applyPayload(payload),
        (error) => console.error("Warm pin retry failed:", error),
      );
    });
    void warm.listen<PinPayload>(NATIVE_EVENTS.pinImage, (payload) => this.applyPayload(payload)).then((listening) => {
      if (listening) void ignoreFailure(invoke("pin_warm_ready"));
    });
  }

  stop(): void {
    this.stopped = true;
    this.warmSubscriptions.dispose();
    this.stopWatchdog();
  }

  applyPayload(payload: PinPayload): void {
    if (this.warmSettled || this.stopped) return;
    if (payload.label !== undefined && payload.label !== this.label) return;
    this.shown = false;
    this.glowPad = typeof payload.pad === "number" && payload.pad >= 0 ? payload.pad : DEFAULT_PAD;
    const hidden = this.deps.readGlow(this.label) === "0";
    this.image = { width: Math.max(1, payload.width ?? 1), height: Math.max(1, payload.height ?? 1) };
    this.path = payload.path ?? "";
    this.host.set({
      message: "",
      background: payload.background || DEFAULT_BACKGROUND,
      pad: hidden ? 0 : this.glowPad,
      glow: !hidden,
      opacity: 1,
      locked: false,
      zoomPercent: 100,
    });
    this.startWatchdog();
    void this.loadImage();
  }

  /**
   * The image comes from the pin's file through the scheme, read off the UI thread and streamed
   * to the page; a data address is made on the UI thread and sent through it whole (seconds for a
   * large pin), so it is only the way without a file or after the scheme failed.
   */
  private async loadImage(): Promise<void> {
    if (this.path) {
      this.host.set({ src: imageUrl(this.path) });
      return;
    }
    try {
      const url = await invoke<string>("get_pin_data_url");
      if (!this.warmSettled) this.host.set({ src: url });
    } catch (error) {
      console.error("get_pin_data_url failed, falling back to tindrelo:", error);
      if (!this.path) this.fail();
      else this.host.set({ src: imageUrl(this.path) });
    }
  }

  /**
   * The image element has loaded its source: it is decoded before the window shows, so that the
   * first paint does not decode it (a large pin takes the web process seconds, and the window
   * waits for that paint).
   */
  async imageLoaded(image?: { decode(): Promise<void> }): Promise<void> {
    if (image) await image.decode().catch(() => undefined);
    this.show();
  }

  /** The image element could not load its source: a scheme address gets one try as data. */
  async imageFailed(): Promise<void> {
    if (this.warmSettled || this.host.view().src.startsWith("data:")) {
      this.brokenImage();
      return;
    }
    // No data address either: the failure text takes the image's place.
    const url = await answerOr(invoke<string>("get_pin_data_url"), "");
    if (!url) {
      this.brokenImage();
      return;
    }
    this.host.set({ src: "", message: "" });
    queueMicrotask(() => this.host.set({ src: url }));
  }

  private brokenImage(): void {
    this.host.set({ src: "" });
    this.fail();
  }

  private fail(): void {
    this.host.set({ message: t("pin.failed") });
    this.show();
  }

  private show(): void {
    if (this.shown) return;
    this.shown = true;
    if (this.deps.warm) {
      this.warmSettled = true;
      this.warmSubscriptions.dispose();
    }
    this.stopWatchdog();
    this.host.showing();
    invoke("show_pin_window").catch((error) => console.error("Failed to show pin window:", error));
  }

  private startWatchdog(): void {
    this.stopWatchdog();
    this.watchdog = setTimeout(() => {
      this.watchdog = null;
      this.host.set({ message: this.host.view().message || t("pin.failed") });
      this.show();
    }, LOAD_WATCHDOG_MS);
  }

  private stopWatchdog(): void {
    if (this.watchdog !== null) clearTimeout(this.watchdog);
    this.watchdog = null;
  }
}
