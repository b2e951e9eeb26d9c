import { useEffect, useRef, useState } from "preact/hooks";
import type { JSX } from "preact";
import { getCurrentWindow, resetViewOnDomChanges, viewportSize } from "../../bridge";
import { useI18n } from "../../i18n";
import { PinController, type PinView } from "../../pin/pinController";
import { browserPinDeps } from "../../pin/pinDeps";
import { glowShadow } from "../../pin/pinMath";
import { Icon } from "../icons/Icon";
import { ACTIONS, BADGE, BUTTON, HIDE_AT, IMAGE, MESSAGE, PAGE, PANEL, RESIZE_HANDLE, SURFACE, TOAST } from "./pinStyles";

/** A pinned image in its own window: zoom, opacity, glow, lock, drag, resize, copy, save, close. */
export default function PinWindow() {
  const { t } = useI18n();
  const [view, setView] = useState<PinView | null>(null);
  const controller = useRef<PinController | null>(null);
  controller.current ??= new PinController({ publish: setView }, browserPinDeps(getCurrentWindow()));
  const c = controller.current;

  // Opacity steps, hover and glow fades end with pixels more transparent than before.
  useEffect(() => resetViewOnDomChanges(document.body), []);
  useEffect(() => {
    c.mount();
    return () => c.unmount();
  }, [c]);

  const v = view ?? c.state;
  const pad = v.pad;
  const width = typeof window === "undefined" ? 0 : viewportSize().width;
  const badge = v.locked || v.opacity < 0.995 || v.zoomPercent !== 100;
  const titled = (text: string, key: string) => `${text} (${key})`;
  const stop = (event: Event) => event.stopPropagation();
  const chrome = { opacity: v.hovered ? 1 : 0 };
  // Inside the margin, or inside the part of the window on the screen where it reaches past it.
  const inset = (edge: keyof typeof v.offScreen) => Math.max(pad, v.offScreen[edge]);

  const onResizeDown = (event: PointerEvent) => {
    if (!c.resizeDown(event.clientX, event.button)) return;
    event.preventDefault();
    event.stopPropagation();
    (event.currentTarget as Element | null)?.setPointerCapture?.(event.pointerId);
  };

  return (
    <div
      data-view="pin"
      class="pin-page"
      style={PAGE}
      // A pin never selects its content: after a window drag WebKit would tint the image with
      // the selection colour until the next click.
      onSelectStart={(event) => event.preventDefault()}
      onPointerDown={(event) => c.pointerDown({ x: event.clientX, y: event.clientY }, event.button)}
      onMouseDown={(event) => c.mouseDown(event.detail)}
      onPointerEnter={() => c.pointerEnter()}
      onPointerLeave={() => c.pointerLeave()}
      onWheel={(event) => {
        event.preventDefault();
        const legacy = (event as WheelEvent & { wheelDeltaY?: number }).wheelDeltaY;
        c.wheel({ deltaY: event.deltaY, deltaMode: event.deltaMode, wheelDeltaY: legacy, ctrlKey: event.ctrlKey, x: event.clientX, y: event.clientY });
      }}
      onDblClick={() => c.doubleClick()}
    >
      <div
        class="pin-surface"
        style={{ ...SURFACE, inset: `${pad}px`, background: v.background, opacity: v.opacity, boxShadow: glowShadow(v.glow, v.hovered, v.focused) }}
      >
        {v.src ? (
          <img class="pin-image" src={v.src} alt="" decoding="async" draggable={false} onLoad={(event) => void c.loader.imageLoaded(event.currentTarget)} onError={() => void c.loader.imageFailed()} style={IMAGE} />
        ) : (
          <div class="pin-message" style={MESSAGE}>
            {v.message || t("pin.loading")}
          </div>
        )}
        <div
          class="pin-resize"
          title={t("pin.resize")}
          onPointerDown={onResizeDown}
          style={{ ...RESIZE_HANDLE, opacity: v.hovered || v.resizing ? 1 : 0 }}
        />
      </div>
      {badge && width > HIDE_AT.badge ? (
        <div class="pin-badge" onPointerDown={stop} onDblClick={stop} style={{ ...BADGE, ...chrome, left: `${inset("left") + 6}px`, top: `${inset("top") + 6}px` }}>
          {v.locked ? <Icon name="lock" size={12} /> : null}
          <span>{v.zoomPercent}%</span>
          {v.opacity < 0.995 ? <span>· {Math.round(v.opacity * 100)}%</span> : null}
        </div>
      ) : null}
      <div
        class="pin-actions"
        onPointerDown={stop}
        onDblClick={stop}
        style={{ ...ACTIONS, ...chrome, right: `${inset("right") + 6}px`, top: `${inset("top") + 6}px`, pointerEvents: v.hovered ? "auto" : "none" }}
      >
        <ActionButton title={titled(t("pin.copy"), "Ctrl+C")} onClick={() => c.copy()}>
          <Icon name="copy" size={14} />
        </ActionButton>
        <ActionButton title={titled(t("pin.save"), "Ctrl+S")} onClick={() => c.save()}>
          <Icon name="save" size={14} />
        </ActionButton>
        {width > HIDE_AT.lock ? (
          <ActionButton title={titled(v.locked ? t("pin.unlock") : t("pin.lock"), "L")} onClick={() => c.toggleLock()} on={v.locked}>
            <Icon name={v.locked ? "lock" : "unlock"} size={14} />
          </ActionButton>
        ) : null}
        {width > HIDE_AT.glow ? (
          <ActionButton title={titled(v.glow ? t("pin.hideGlow") : t("pin.showGlow"), "G")} onClick={() => void c.toggleGlow()} on={v.glow}>
            <Icon name="glow" size={14} />
          </ActionButton>
        ) : null}
        {width > HIDE_AT.reset ? (
          <ActionButton title={titled(t("pin.reset"), "Ctrl+0")} onClick={() => c.reset()}>
            <Icon name="reset" size={14} />
          </ActionButton>
        ) : null}
        <ActionButton title={titled(t("pin.close"), "Esc")} onClick={() => c.close()}>
          <Icon name="close" size={14} />
        </ActionButton>
      </div>
      {v.toast ? (
        <div class="pin-toast" style={{ ...TOAST, bottom: `${inset("bottom") + 10}px` }}>
          {v.toast}
        </div>
      ) : null}
    </div>
  );
}

function ActionButton(props: { title: string; onClick: () => void; on?: boolean; children: JSX.Element }) {
  return (
    <button
      type="button"
      title={props.title}
      aria-label={props.title}
      onClick={props.onClick}
      style={{ ...BUTTON, background: props.on ? "#0a84ff47" : PANEL.background }}
    >
      {props.children}
    </button>
  );
}
