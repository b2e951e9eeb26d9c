import { useEffect, useRef, useState } from "preact/hooks";
import type { JSX } from "preact";
import {
  emitTo,
  getCurrentWindow,
  imageUrl,
  invoke,
  listen,
  LogicalSize,
  PhysicalPosition,
  resetViewOnDomChanges,
  viewportSize,
  type UnlistenFn,
} from "../../bridge";
import { useI18n } from "../../i18n";
import {
  anchoredPosition,
  currentZoom,
  DEFAULT_BACKGROUND,
  DEFAULT_PAD,
  DRAG_THRESHOLD_SQUARED,
  fitZoom,
  glowShadow,
  glowStorageKey,
  LOAD_WATCHDOG_MS,
  MAX_ZOOM,
  MIN_RESIZED_HEIGHT,
  MIN_RESIZED_WIDTH,
  minZoom,
  nextOpacity,
  pinSaveName,
  positiveScale,
  TOAST_MS,
  wheelDelta,
  wheelZoomFactor,
  windowSizeForZoom,
  ZOOM_BASE,
  zoomPercent,
  type Point,
} from "../../pin/pinMath";
import { Icon } from "../icons/Icon";

/** What the native side says about a pin (get_pin_image, "pin-image"). */
export interface PinPayload {
  label?: string;
  path?: string;
  width?: number;
  height?: number;
  background?: string;
  pad?: number;
}

interface ZoomRequest {
  factor: number;
  pointer: Point | null;
}

const dpr = () => positiveScale(window.devicePixelRatio);

function readGlowFlag(label: string): string | null {
  try {
    return window.sessionStorage.getItem(glowStorageKey(label));
  } catch {
    return null;
  }
}

function writeGlowFlag(label: string, shown: boolean): void {
  try {
    window.sessionStorage.setItem(glowStorageKey(label), shown ? "1" : "0");
  } catch {
    // Storage refused: the glow simply is not remembered.
  }
}

/** Two animation frames or 120 ms, whichever comes first. */
function afterPaint(): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 120);
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        clearTimeout(timer);
        resolve();
      }),
    );
  });
}

/** A pinned image in its own window: zoom, opacity, glow, lock, drag, resize, copy, save, close. */
export default function PinWindow() {
  const { t } = useI18n();
  const appWindow = useRef(getCurrentWindow()).current;
  const label = appWindow.label;
  const warmMode = window.location.hash.endsWith("/warm");

  const [src, setSrc] = useState("");
  const [background, setBackground] = useState(DEFAULT_BACKGROUND);
  const [pad, setPadState] = useState(DEFAULT_PAD);
  const [message, setMessageState] = useState("");
  const [toastText, setToastText] = useState("");
  const [resizing, setResizingState] = useState(false);
  const [focused, setFocused] = useState(() => document.hasFocus());
  const [hovered, setHovered] = useState(false);
  const [opacity, setOpacityState] = useState(1);
  const [locked, setLockedState] = useState(false);
  const [zoomPct, setZoomPct] = useState(100);
  const [glow, setGlowState] = useState(true);

  // Opacity steps, hover and glow fades end with pixels more transparent than before.
  useEffect(() => resetViewOnDomChanges(document.body), []);

  // What the handlers read: the latest values, whatever render they were made in.
  const live = useRef({
    src: "",
    pad: DEFAULT_PAD,
    glowPad: DEFAULT_PAD,
    image: { width: 1, height: 1 },
    path: "",
    message: "",
    opacity: 1,
    locked: false,
    glow: true,
    resizing: false,
    shown: false,
    warmSettled: false,
    dragStart: null as Point | null,
    resizeStart: null as { x: number; width: number; height: number } | null,
    resizeFrame: 0,
    pendingZoom: null as ZoomRequest | null,
    zooming: false,
    resetPending: false,
    glowBusy: false,
    saving: false,
    unmounted: false,
    watchdog: 0 as ReturnType<typeof setTimeout> | 0,
    toastTimer: 0 as ReturnType<typeof setTimeout> | 0,
    lastHover: false,
    warmListeners: [] as Array<() => void>,
  }).current;

  const setPad = (value: number) => {
    live.pad = value;
    setPadState(value);
  };
  const setMessage = (value: string) => {
    live.message = value;
    setMessageState(value);
  };
  const setOpacity = (value: number) => {
    live.opacity = value;
    setOpacityState(value);
  };
  const setLocked = (value: boolean) => {
    live.locked = value;
    setLockedState(value);
  };
  const setGlow = (value: boolean) => {
    live.glow = value;
    setGlowState(value);
  };
  const setResizing = (value: boolean) => {
    live.resizing = value;
    setResizingState(value);
  };
  const setSource = (value: string) => {
    live.src = value;
    setSrc(value);
  };

  const toast = (text: string) => {
    setToastText(text);
    if (live.toastTimer) clearTimeout(live.toastTimer);
    live.toastTimer = setTimeout(() => setToastText(""), TOAST_MS);
  };

  const refreshZoom = () => {
    const width = viewportSize().width;
    if (!width || width <= 2 * live.pad + 1) return;
    setZoomPct(zoomPercent(currentZoom(width, live.pad, live.image.width, dpr())));
  };

  const stopWatchdog = () => {
    if (live.watchdog) clearTimeout(live.watchdog);
    live.watchdog = 0;
  };

  const show = () => {
    if (live.shown) return;
    live.shown = true;
    if (warmMode) {
      live.warmSettled = true;
      for (const stop of live.warmListeners.splice(0)) stop();
    }
    stopWatchdog();
    refreshZoom();
    invoke("show_pin_window").catch((error) => console.error("Failed to show pin window:", error));
  };

  const startWatchdog = () => {
    stopWatchdog();
    live.watchdog = setTimeout(() => {
      live.watchdog = 0;
      setMessage(live.message || t("pin.failed"));
      show();
    }, LOAD_WATCHDOG_MS);
  };

  const fail = () => {
    setMessage(t("pin.failed"));
    show();
  };

  const loadImage = async () => {
    try {
      const url = await invoke<string>("get_pin_data_url");
      if (!live.warmSettled) setSource(url);
    } catch (error) {
      console.error("get_pin_data_url failed, falling back to tindrelo:", error);
      if (!live.path) {
        fail();
        return;
      }
      setSource(imageUrl(live.path));
    }
  };

  const applyPayload = (payload: PinPayload) => {
    if (live.warmSettled) return;
    if (payload.label !== undefined && payload.label !== label) return;
    live.shown = false;
    setMessage("");
    setBackground(payload.background || DEFAULT_BACKGROUND);
    live.glowPad = typeof payload.pad === "number" && payload.pad >= 0 ? payload.pad : DEFAULT_PAD;
    const hidden = readGlowFlag(label) === "0";
    setPad(hidden ? 0 : live.glowPad);
    setGlow(!hidden);
    live.image = { width: Math.max(1, payload.width ?? 1), height: Math.max(1, payload.height ?? 1) };
    live.path = payload.path ?? "";
    setOpacity(1);
    setLocked(false);
    setZoomPct(100);
    startWatchdog();
    if (!live.warmSettled) void loadImage();
  };

  // A broken image gives way to the failure text.
  const imageFailed = () => {
    setSource("");
    fail();
  };

  const onImageError = async () => {
    if (live.warmSettled || live.src.startsWith("data:")) {
      imageFailed();
      return;
    }
    try {
      const url = await invoke<string>("get_pin_data_url");
      if (!url) {
        imageFailed();
        return;
      }
      setSource("");
      setMessage("");
      queueMicrotask(() => setSource(url));
    } catch {
      imageFailed();
    }
  };

  // --- zoom, opacity, glow, reset

  const applyZoom = async ({ factor, pointer }: ZoomRequest) => {
    const width = viewportSize().width;
    const height = viewportSize().height;
    if (live.resizing || width <= 2 * live.pad || height <= 2 * live.pad || !live.image.width) return;
    const ratio = dpr();
    const zoom = currentZoom(width, live.pad, live.image.width, ratio);
    const target = Math.min(MAX_ZOOM, Math.max(minZoom(ratio, live.image.width), zoom * factor));
    if (Math.abs(target - zoom) < 0.001) {
      refreshZoom();
      return;
    }
    try {
      const position = await appWindow.outerPosition();
      const scale = positiveScale(await appWindow.scaleFactor());
      if (live.unmounted) return;
      const size = windowSizeForZoom(live.image, target, ratio, live.pad);
      await appWindow.setSize(new LogicalSize(size.width, size.height));
      if (live.unmounted) return;
      const at = anchoredPosition(
        pointer ?? { x: width / 2, y: height / 2 },
        { x: position.x / scale, y: position.y / scale },
        { width, height },
        size,
        live.pad,
      );
      await appWindow.setPosition(new PhysicalPosition(Math.round(at.x * scale), Math.round(at.y * scale)));
    } catch (error) {
      console.error("Failed to zoom pin:", error);
      return;
    }
    await afterPaint();
    if (live.unmounted) return;
    const percent = zoomPercent(currentZoom(viewportSize().width, live.pad, live.image.width, dpr()));
    setZoomPct(percent);
    toast(`${t("pin.zoom")} ${percent}%`);
  };

  const requestZoom = (factor: number, pointer: Point | null) => {
    if (!(typeof factor === "number" && factor > 0 && Number.isFinite(factor))) return;
    if (live.pendingZoom) {
      live.pendingZoom = { factor: live.pendingZoom.factor * factor, pointer };
    } else {
      live.pendingZoom = { factor, pointer };
    }
    if (live.zooming) return;
    live.zooming = true;
    void (async () => {
      while (live.pendingZoom && !live.unmounted) {
        const next = live.pendingZoom;
        live.pendingZoom = null;
        await applyZoom(next);
      }
      live.zooming = false;
      if (live.resetPending) {
        live.resetPending = false;
        reset();
      }
    })();
  };

  const reset = () => {
    if (live.resizing) return;
    if (live.zooming) {
      live.resetPending = true;
      return;
    }
    setOpacity(1);
    const ratio = dpr();
    const available = { width: window.screen.availWidth, height: window.screen.availHeight };
    const fit = fitZoom(available, live.pad, ratio, live.image);
    const target = Math.min(MAX_ZOOM, Math.max(minZoom(ratio, live.image.width), fit));
    const zoom = currentZoom(viewportSize().width, live.pad, live.image.width, ratio);
    if (Math.abs(target - zoom) > 0.001) {
      requestZoom(target / zoom, null);
    } else {
      refreshZoom();
      toast(t("pin.resetDone"));
    }
  };

  const toggleGlow = async () => {
    if (live.glowBusy) return;
    const showing = !live.glow;
    const target = showing ? live.glowPad : 0;
    if (target === live.pad) {
      setGlow(showing);
      writeGlowFlag(label, showing);
      return;
    }
    if (live.resizing || live.zooming || live.dragStart) return;
    live.glowBusy = true;
    const d = target - live.pad;
    try {
      const position = await appWindow.outerPosition();
      const scale = positiveScale(await appWindow.scaleFactor());
      await appWindow.setSize(new LogicalSize(viewportSize().width + 2 * d, viewportSize().height + 2 * d));
      await appWindow.setPosition(new PhysicalPosition(position.x - Math.round(d * scale), position.y - Math.round(d * scale)));
      setPad(target);
      setGlow(showing);
      writeGlowFlag(label, showing);
      toast(showing ? t("pin.glowShown") : t("pin.glowHidden"));
      requestAnimationFrame(refreshZoom);
    } catch (error) {
      console.error("Failed to toggle pin glow:", error);
    } finally {
      live.glowBusy = false;
    }
  };

  const toggleLock = () => {
    const next = !live.locked;
    setLocked(next);
    toast(next ? t("pin.locked") : t("pin.unlocked"));
  };

  // --- actions

  const copy = () => {
    invoke("pin_copy").then(
      () => toast(t("pin.copied")),
      (error) => {
        console.error("Pin copy failed:", error);
        toast(t("pin.failed"));
      },
    );
  };

  // One save at a time: a held Ctrl+S or a second press while the dialog is open does nothing.
  const save = () => {
    if (live.saving) return;
    live.saving = true;
    invoke<boolean>("pin_save", { fileName: pinSaveName(new Date()) })
      .then(
        (saved) => {
          if (saved) toast(t("pin.saved"));
        },
        (error) => {
          console.error("Pin save failed:", error);
          toast(t("pin.failed"));
        },
      )
      .finally(() => {
        live.saving = false;
      });
  };

  const close = () => {
    invoke("pin_close").catch(() => {});
  };

  // --- pointer

  const sendHover = (value: boolean) => {
    if (live.lastHover === value) return;
    live.lastHover = value;
    emitTo("overlay", "pin-pointer-hover", { label, hovered: value }).catch(() => {});
  };

  const onPointerDown = (event: PointerEvent) => {
    if (event.button !== 0) return;
    setFocused(true);
    appWindow.setFocus().catch(() => {});
    if (live.locked || live.zooming) return;
    live.dragStart = { x: event.clientX, y: event.clientY };
  };

  const onPointerMove = (event: PointerEvent) => {
    const start = live.dragStart;
    if (!start) return;
    if ((event.buttons & 1) === 0) {
      live.dragStart = null;
      return;
    }
    const dx = event.clientX - start.x;
    const dy = event.clientY - start.y;
    if (dx * dx + dy * dy <= DRAG_THRESHOLD_SQUARED) return;
    live.dragStart = null;
    appWindow.startDragging().catch(() => {});
  };

  const forgetPress = () => {
    live.dragStart = null;
  };

  const onWheel = (event: WheelEvent) => {
    event.preventDefault();
    if (live.resizing || live.dragStart) return;
    const delta = wheelDelta(event.deltaY, event.deltaMode);
    if (event.ctrlKey) {
      const next = nextOpacity(live.opacity, delta);
      if (next !== live.opacity) {
        setOpacity(next);
        toast(`${t("pin.opacity")} ${Math.round(next * 100)}%`);
      }
      return;
    }
    requestZoom(wheelZoomFactor(delta), { x: event.clientX, y: event.clientY });
  };

  const onResizeDown = (event: PointerEvent) => {
    if (event.button !== 0 || live.zooming) return;
    event.preventDefault();
    event.stopPropagation();
    setFocused(true);
    appWindow.setFocus().catch(() => {});
    live.resizeStart = {
      x: event.clientX,
      width: Math.max(MIN_RESIZED_WIDTH, viewportSize().width - 2 * live.pad),
      height: Math.max(MIN_RESIZED_HEIGHT, viewportSize().height - 2 * live.pad),
    };
    setResizing(true);
    (event.currentTarget as Element | null)?.setPointerCapture?.(event.pointerId);
  };

  // --- mount

  useEffect(() => {
    const keyDown = (event: KeyboardEvent) => {
      const key = event.key.toLowerCase();
      const modifier = event.ctrlKey || event.metaKey;
      let handled = true;
      if (key === "escape") {
        if (!event.repeat) close();
      } else if (modifier && key === "c") {
        copy();
      } else if (modifier && key === "s") {
        if (!event.repeat) save();
      } else if (modifier && key === "0") {
        if (!event.repeat) reset();
      } else if (!modifier && key === "l") {
        if (!event.repeat) toggleLock();
      } else if (!modifier && key === "g") {
        if (!event.repeat) void toggleGlow();
      } else if (!modifier && (key === "+" || key === "=")) {
        requestZoom(ZOOM_BASE, null);
      } else if (!modifier && (key === "-" || key === "_")) {
        requestZoom(1 / ZOOM_BASE, null);
      } else {
        handled = false;
      }
      if (handled) event.preventDefault();
    };
    const resizeMove = (event: PointerEvent) => {
      const start = live.resizeStart;
      if (!start) return;
      const maxWidth = Math.max(MIN_RESIZED_WIDTH, window.screen.availWidth - 2 * live.pad);
      const width = Math.min(maxWidth, Math.max(MIN_RESIZED_WIDTH, start.width + event.clientX - start.x));
      const height = Math.max(MIN_RESIZED_HEIGHT, width / (live.image.width / live.image.height));
      if (live.resizeFrame) cancelAnimationFrame(live.resizeFrame);
      live.resizeFrame = requestAnimationFrame(() => {
        live.resizeFrame = 0;
        appWindow.setSize(new LogicalSize(width + 2 * live.pad, height + 2 * live.pad)).catch(() => {});
      });
    };
    const resizeEnd = () => {
      if (!live.resizeStart) return;
      live.resizeStart = null;
      setResizing(false);
      requestAnimationFrame(refreshZoom);
    };
    // The window reaches its size after it shows (a pre-warmed one had another): the figure follows.
    const resized = () => {
      if (!live.zooming && !live.resizeStart) refreshZoom();
    };
    window.addEventListener("resize", resized);
    const focus = () => setFocused(true);
    const blur = () => setFocused(false);
    window.addEventListener("keydown", keyDown);
    window.addEventListener("pointermove", resizeMove);
    window.addEventListener("pointerup", resizeEnd);
    window.addEventListener("pointercancel", resizeEnd);
    window.addEventListener("focus", focus);
    window.addEventListener("blur", blur);

    const unlisteners: Array<Promise<UnlistenFn>> = [];
    if (warmMode) {
      const retry = () => {
        if (live.warmSettled) return;
        invoke<PinPayload>("get_pin_image").then(applyPayload, (error) => console.error("Warm pin retry failed:", error));
      };
      window.addEventListener("tindrelo-pin-retry", retry);
      live.warmListeners.push(() => window.removeEventListener("tindrelo-pin-retry", retry));
      const imageListener = listen<PinPayload>("pin-image", ({ payload }) => applyPayload(payload));
      unlisteners.push(imageListener);
      live.warmListeners.push(() => void imageListener.then((stop) => stop()));
      void imageListener.then(() => invoke("pin_warm_ready").catch(() => {}));
    } else {
      startWatchdog();
      invoke<PinPayload>("get_pin_image").then(applyPayload, (error) => {
        console.error("Failed to load pin:", error);
        fail();
      });
    }

    return () => {
      live.unmounted = true;
      if (live.lastHover) sendHover(false);
      window.removeEventListener("keydown", keyDown);
      window.removeEventListener("pointermove", resizeMove);
      window.removeEventListener("pointerup", resizeEnd);
      window.removeEventListener("pointercancel", resizeEnd);
      window.removeEventListener("resize", resized);
      window.removeEventListener("focus", focus);
      window.removeEventListener("blur", blur);
      for (const stop of live.warmListeners.splice(0)) stop();
      for (const pending of unlisteners) void pending.then((stop) => stop());
      stopWatchdog();
      if (live.toastTimer) clearTimeout(live.toastTimer);
      if (live.resizeFrame) cancelAnimationFrame(live.resizeFrame);
      live.pendingZoom = null;
    };
  }, []);

  const keyTitle = (text: string, key: string) => `${text} (${key})`;
  const width = typeof window === "undefined" ? 0 : viewportSize().width;
  const badge = locked || opacity < 0.995 || zoomPct !== 100;
  const stop = (event: Event) => event.stopPropagation();

  return (
    <div
      data-view="pin"
      class="pin-page"
      style={{ position: "fixed", inset: 0, background: "transparent", userSelect: "none", WebkitUserSelect: "none", touchAction: "none" }}
      // A pin never selects its content: after a window drag WebKit would tint the image with
      // the selection colour until the next click.
      onSelectStart={(event) => event.preventDefault()}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={forgetPress}
      onPointerCancel={forgetPress}
      onPointerEnter={() => {
        setHovered(true);
        sendHover(true);
      }}
      onPointerLeave={() => {
        setHovered(false);
        sendHover(false);
      }}
      onWheel={onWheel}
      onDblClick={close}
    >
      <div
        class="pin-surface"
        style={{
          position: "absolute",
          inset: `${pad}px`,
          background,
          opacity,
          transition: "opacity 80ms, box-shadow 150ms",
          boxShadow: glowShadow(glow, hovered, focused),
          overflow: "hidden",
        }}
      >
        {src ? (
          <img
            class="pin-image"
            src={src}
            alt=""
            draggable={false}
            onLoad={show}
            onError={() => void onImageError()}
            style={{ width: "100%", height: "100%", display: "block", pointerEvents: "none" }}
          />
        ) : (
          <div
            class="pin-message"
            style={{
              display: "flex",
              alignItems: "center",
              justifyContent: "center",
              height: "100%",
              fontSize: "12px",
              color: "#ffffff73",
            }}
          >
            {message || t("pin.loading")}
          </div>
        )}
        <div
          class="pin-resize"
          title={t("pin.resize")}
          onPointerDown={onResizeDown}
          style={{
            position: "absolute",
            right: 0,
            bottom: 0,
            width: "14px",
            height: "14px",
            cursor: "nwse-resize",
            opacity: hovered || resizing ? 1 : 0,
            background: "linear-gradient(135deg, transparent 45%, #ffffffb3 45%, #ffffffb3 55%, transparent 55%)",
          }}
        />
      </div>
      {badge && width > 280 ? (
        <div
          class="pin-badge"
          onPointerDown={stop}
          onDblClick={stop}
          style={{
            position: "absolute",
            left: `${pad + 6}px`,
            top: `${pad + 6}px`,
            opacity: hovered ? 1 : 0,
            transition: "opacity 120ms",
            ...PANEL,
            padding: "3px 7px",
            color: "#fff",
            fontSize: "11px",
            display: "flex",
            gap: "4px",
            alignItems: "center",
          }}
        >
          {locked ? <Icon name="lock" size={12} /> : null}
          <span>{zoomPct}%</span>
          {opacity < 0.995 ? <span>· {Math.round(opacity * 100)}%</span> : null}
        </div>
      ) : null}
      <div
        class="pin-actions"
        onPointerDown={stop}
        onDblClick={stop}
        style={{
          position: "absolute",
          right: `${pad + 6}px`,
          top: `${pad + 6}px`,
          display: "flex",
          gap: "4px",
          opacity: hovered ? 1 : 0,
          pointerEvents: hovered ? "auto" : "none",
          transition: "opacity 120ms",
        }}
      >
        <ActionButton title={keyTitle(t("pin.copy"), "Ctrl+C")} onClick={copy}>
          <Icon name="copy" size={14} />
        </ActionButton>
        <ActionButton title={keyTitle(t("pin.save"), "Ctrl+S")} onClick={save}>
          <Icon name="save" size={14} />
        </ActionButton>
        {width > 166 ? (
          <ActionButton title={keyTitle(locked ? t("pin.unlock") : t("pin.lock"), "L")} onClick={toggleLock} on={locked}>
            {locked ? <Icon name="lock" size={14} /> : <Icon name="unlock" size={14} />}
          </ActionButton>
        ) : null}
        {width > 138 ? (
          <ActionButton title={keyTitle(glow ? t("pin.hideGlow") : t("pin.showGlow"), "G")} onClick={() => void toggleGlow()} on={glow}>
            <Icon name="glow" size={14} />
          </ActionButton>
        ) : null}
        {width > 195 ? (
          <ActionButton title={keyTitle(t("pin.reset"), "Ctrl+0")} onClick={reset}>
            <Icon name="reset" size={14} />
          </ActionButton>
        ) : null}
        <ActionButton title={keyTitle(t("pin.close"), "Esc")} onClick={close}>
          <Icon name="close" size={14} />
        </ActionButton>
      </div>
      {toastText ? (
        <div
          class="pin-toast"
          style={{
            position: "absolute",
            left: "50%",
            bottom: `${pad + 10}px`,
            transform: "translateX(-50%)",
            ...PANEL,
            borderRadius: "999px",
            padding: "3px 10px",
            color: "#fff",
            fontSize: "11.5px",
            whiteSpace: "nowrap",
          }}
        >
          {toastText}
        </div>
      ) : null}
    </div>
  );
}

const PANEL = { background: "#1c1c1ee6", border: "1px solid #ffffff1f", borderRadius: "8px" };

function ActionButton(props: { title: string; onClick: () => void; on?: boolean; children: JSX.Element }) {
  return (
    <button
      type="button"
      title={props.title}
      aria-label={props.title}
      onClick={props.onClick}
      style={{
        ...PANEL,
        width: "26px",
        height: "26px",
        padding: 0,
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        color: "#fff",
        background: props.on ? "#0a84ff47" : PANEL.background,
        cursor: "pointer",
      }}
    >
      {props.children}
    </button>
  );
}
