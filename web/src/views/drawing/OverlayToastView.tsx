import { useEffect, useRef, useState } from "preact/hooks";
import type { OverlayToast, ToastState } from "../../overlay/toast/overlayToast";
import { Icon } from "../icons/Icon";

/** How long a toast that ran out takes to fade away. */
export const TOAST_FADE_OUT_MS = 400;

/** The pill at the bottom centre that confirms a tool, colour, width or action. */
export function OverlayToastView({ toast, hidden }: { toast: OverlayToast; hidden: boolean }) {
  const [state, setState] = useState(() => toast.get());
  // The toast that ran out, shown while it fades.
  const [leaving, setLeaving] = useState<ToastState | null>(null);
  const current = useRef(state);
  useEffect(
    () =>
      toast.subscribe(() => {
        const next = toast.get();
        setLeaving(next === null ? current.current : null);
        current.current = next;
        setState(next);
      }),
    [toast],
  );
  useEffect(() => {
    if (!leaving) return;
    const timer = setTimeout(() => setLeaving(null), TOAST_FADE_OUT_MS);
    return () => clearTimeout(timer);
  }, [leaving]);
  const shown = state ?? leaving;
  if (!shown || hidden) return null;
  return (
    <div
      class="overlay-toast"
      role="status"
      data-toast-kind={shown.tool ? "tool" : shown.color ? "color" : shown.width !== undefined ? "width" : "message"}
      data-leaving={state ? undefined : "true"}
      style={{
        position: "fixed",
        left: "50%",
        bottom: 48,
        transform: "translateX(-50%)",
        display: "flex",
        alignItems: "center",
        gap: 8,
        padding: "8px 20px",
        borderRadius: 10,
        background: "var(--toast-bg, rgba(20, 20, 24, 0.85))",
        color: "var(--toast-fg, #fff)",
        font: "15px system-ui, sans-serif",
        pointerEvents: "none",
        zIndex: 100008,
        animation: state ? "overlay-toast-in 0.15s ease-out" : `overlay-toast-out ${TOAST_FADE_OUT_MS / 1000}s ease-in forwards`,
      }}
    >
      {shown.tool && <Icon name={shown.tool} size={18} />}
      {shown.color && <span style={{ width: 12, height: 12, borderRadius: "50%", background: shown.color, border: "1px solid rgba(255,255,255,0.6)" }} />}
      {shown.width !== undefined && (
        <span style={{ width: 20, height: Math.max(1.5, 1.2 * shown.width), borderRadius: 2, background: "currentColor" }} />
      )}
      <span>{shown.text}</span>
    </div>
  );
}
