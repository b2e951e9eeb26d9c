import { useEffect, useRef, useState } from "preact/hooks";
import { viewKeepsOldPixels } from "../../bridge";
import type { OverlayToast, ToastState } from "../../overlay/toast/overlayToast";
import { Icon } from "../icons/Icon";

/** How long a toast that ran out takes to fade away. */
export const TOAST_FADE_OUT_MS = 400;

/** The pill (the overlay places it at the bottom centre) that confirms a tool, colour, width or action. */
export function OverlayToastView({ toast, hidden }: { toast: OverlayToast; hidden: boolean }) {
  // On a view that lays each frame over the last, a fade only darkens the pill: it comes and goes at once.
  const [fades] = useState(() => !viewKeepsOldPixels());
  const [state, setState] = useState(() => toast.get());
  // The toast that ran out, shown while it fades.
  const [leaving, setLeaving] = useState<ToastState | null>(null);
  const current = useRef(state);
  useEffect(
    () =>
      toast.subscribe(() => {
        const next = toast.get();
        setLeaving(next === null && fades ? current.current : null);
        current.current = next;
        setState(next);
      }),
    [toast, fades],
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
        display: "flex",
        alignItems: "center",
        gap: "8px",
        maxWidth: "calc(100vw - 48px)",
        padding: "8px 20px",
        borderRadius: "10px",
        background: "var(--toast-bg, rgba(20, 20, 24, 0.85))",
        color: "var(--toast-fg, #fff)",
        font: "15px system-ui, sans-serif",
        pointerEvents: "none",
        animation: !fades ? undefined : state ? "overlay-toast-in 0.15s ease-out" : `overlay-toast-out ${TOAST_FADE_OUT_MS / 1000}s ease-in forwards`,
      }}
    >
      {shown.tool && <Icon name={shown.tool} size={18} />}
      {shown.color && <span style={{ width: "12px", height: "12px", flex: "none", borderRadius: "50%", background: shown.color, border: "1px solid rgba(255,255,255,0.6)" }} />}
      {shown.width !== undefined && (
        <span style={{ width: "20px", height: `${Math.max(1.5, 1.2 * shown.width)}px`, flex: "none", borderRadius: "2px", background: "currentColor" }} />
      )}
      {/* A long word (a system call's name in an error) breaks rather than runs out of a narrow overlay. */}
      <span style={{ minWidth: 0, overflowWrap: "anywhere" }}>{shown.text}</span>
    </div>
  );
}
