// The pin page's fixed looks; what changes with the state is set in the view.
import type { CSSProperties } from "preact";

type Style = CSSProperties;

export const PANEL: Style = { background: "#1c1c1ee6", border: "1px solid #ffffff1f", borderRadius: "8px" };

export const PAGE: Style = {
  position: "fixed",
  inset: 0,
  background: "transparent",
  userSelect: "none",
  WebkitUserSelect: "none",
  touchAction: "none",
};

export const SURFACE: Style = { position: "absolute", transition: "opacity 80ms, box-shadow 150ms", overflow: "hidden" };

export const IMAGE: Style = { width: "100%", height: "100%", display: "block", pointerEvents: "none" };

export const MESSAGE: Style = {
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
  height: "100%",
  fontSize: "12px",
  color: "#ffffff73",
};

export const RESIZE_HANDLE: Style = {
  position: "absolute",
  right: 0,
  bottom: 0,
  width: "14px",
  height: "14px",
  cursor: "nwse-resize",
  background: "linear-gradient(135deg, transparent 45%, #ffffffb3 45%, #ffffffb3 55%, transparent 55%)",
};

export const BADGE: Style = {
  position: "absolute",
  transition: "opacity 120ms",
  ...PANEL,
  padding: "3px 7px",
  color: "#fff",
  fontSize: "11px",
  display: "flex",
  gap: "4px",
  alignItems: "center",
};

export const ACTIONS: Style = { position: "absolute", display: "flex", gap: "4px", transition: "opacity 120ms" };

export const TOAST: Style = {
  position: "absolute",
  left: "50%",
  transform: "translateX(-50%)",
  ...PANEL,
  borderRadius: "999px",
  padding: "3px 10px",
  color: "#fff",
  fontSize: "11.5px",
  whiteSpace: "nowrap",
};

export const BUTTON: Style = {
  ...PANEL,
  width: "26px",
  height: "26px",
  padding: 0,
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
  color: "#fff",
  cursor: "pointer",
};

/** Below these window widths (CSS pixels, inclusive) a part of the chrome is left out. */
export const HIDE_AT = { badge: 280, reset: 195, lock: 166, glow: 138 };
