import { useEffect, useState } from "preact/hooks";
import type { OverlayToast } from "../../overlay/toast/overlayToast";

/** The pill at the bottom centre that confirms a tool, colour, width or action. */
export function OverlayToastView({ toast, hidden }: { toast: OverlayToast; hidden: boolean }) {
  const [state, setState] = useState(() => toast.get());
  useEffect(() => toast.subscribe(() => setState(toast.get())), [toast]);
  if (!state || hidden) return null;
  return (
    <div
      class="overlay-toast"
      role="status"
      data-toast-kind={state.tool ? "tool" : state.color ? "color" : state.width !== undefined ? "width" : "message"}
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
        animation: "overlay-toast-in 0.15s ease-out",
      }}
    >
      {state.color && <span style={{ width: 12, height: 12, borderRadius: "50%", background: state.color, border: "1px solid rgba(255,255,255,0.6)" }} />}
      {state.width !== undefined && (
        <span style={{ width: 20, height: Math.max(1.5, 1.2 * state.width), borderRadius: 2, background: "currentColor" }} />
      )}
      <span>{state.text}</span>
    </div>
  );
}
