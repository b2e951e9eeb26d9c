// The messages between the overlay page and the toolbar page. Both run in windows of their own;
// every message is an event sent to every window, and each page listens only to its own names.
// The native events either page follows stand in bridge/eventNames.ts.
import { emit } from "../bridge";
import { isToolId, type ToolId } from "../drawing/tables/tools";
import { normalizeTextOutline, type TextOutline } from "../drawing/tables/textOutline";

/** overlay → toolbar: the state the toolbar mirrors. */
export const OVERLAY_STATE_SYNC = "overlay-state-sync";
/** toolbar → overlay: please send "overlay-state-sync". */
export const OVERLAY_STATE_REQUEST = "overlay-state-request";
/** toolbar → overlay: a choice made on the toolbar. */
export const TOOLBAR_ACTION = "toolbar-action";
/** toolbar → overlay: whether the pointer is over the panel. */
export const TOOLBAR_PANEL_HOVER = "toolbar-panel-hover";
/** toolbar → overlay: whether the toolbar window is being dragged. */
export const TOOLBAR_DRAGGING = "toolbar-dragging";
/** toolbar → overlay: a pointer was released in the toolbar page. */
export const TOOLBAR_POINTER_UP = "toolbar-pointer-up";
/** toolbar → overlay: the measured panel height in page pixels, a whole number. */
export const TOOLBAR_PANEL_HEIGHT = "toolbar-panel-height";
/** toolbar → overlay: the pop-up toolbar was closed from its own page. */
export const TOOLBAR_WINDOW_CLOSED = "toolbar-window-closed";
/** overlay → toolbar: the pointer's screen position. */
export const OVERLAY_POINTER_SCREEN = "overlay-pointer-screen";
/** pin windows → overlay: {label, hovered}. */
export const PIN_POINTER_HOVER = "pin-pointer-hover";

export interface OverlayStateSync {
  currentTool: ToolId;
  currentColor: string;
  /** px */
  lineWidth: number;
  textOutline: TextOutline | null;
  whiteboardMode: boolean;
  penetrationMode: boolean;
  canUndo: boolean;
  canRedo: boolean;
  canClear: boolean;
}

export type ToolbarAction =
  | { type: "selectTool"; tool: ToolId }
  | { type: "selectAll" }
  | { type: "selectColor"; color: string }
  | { type: "updateLineWidth"; width: number }
  | { type: "updateTextOutline"; textOutline: TextOutline }
  | { type: "undo" }
  | { type: "redo" }
  | { type: "clearAll" }
  | { type: "toggleWhiteboard" }
  | { type: "copy" }
  | { type: "copyShortcut" }
  | { type: "paste" }
  | { type: "togglePin" }
  | { type: "toggleFollow" }
  | { type: "togglePages" }
  | { type: "exitDrawing" };

export type ToolbarActionType = ToolbarAction["type"];

const PLAIN_ACTIONS: ReadonlySet<string> = new Set<ToolbarActionType>([
  "selectAll",
  "undo",
  "redo",
  "clearAll",
  "toggleWhiteboard",
  "copy",
  "copyShortcut",
  "paste",
  "togglePin",
  "toggleFollow",
  "togglePages",
  "exitDrawing",
]);

/**
 * A "toolbar-action" payload as the overlay receives it, checked once: an unknown type or an
 * argument out of range gives null. A text outline is normalised.
 */
export function parseToolbarAction(payload: unknown): ToolbarAction | null {
  if (payload === null || typeof payload !== "object") return null;
  const a = payload as Record<string, unknown>;
  switch (a.type) {
    case "selectTool":
      return isToolId(a.tool) ? { type: "selectTool", tool: a.tool } : null;
    case "selectColor":
      return typeof a.color === "string" ? { type: "selectColor", color: a.color } : null;
    case "updateLineWidth":
      return typeof a.width === "number" && Number.isFinite(a.width) && a.width > 0 ? { type: "updateLineWidth", width: a.width } : null;
    case "updateTextOutline":
      return { type: "updateTextOutline", textOutline: normalizeTextOutline(a.textOutline) };
    default:
      return typeof a.type === "string" && PLAIN_ACTIONS.has(a.type) ? ({ type: a.type } as ToolbarAction) : null;
  }
}

export function sendToolbarAction(action: ToolbarAction): Promise<void> {
  return emit(TOOLBAR_ACTION, action);
}

/**
 * An "overlay-state-sync" payload as the toolbar receives it, checked once: null when a field is
 * missing or of another kind. A text outline is normalised; none is the default outline.
 */
export function parseOverlayStateSync(payload: unknown): OverlayStateSync | null {
  if (payload === null || typeof payload !== "object") return null;
  const p = payload as Record<string, unknown>;
  const flags = ["whiteboardMode", "penetrationMode", "canUndo", "canRedo", "canClear"] as const;
  if (!isToolId(p.currentTool) || typeof p.currentColor !== "string") return null;
  if (typeof p.lineWidth !== "number" || !Number.isFinite(p.lineWidth) || p.lineWidth <= 0) return null;
  if (flags.some((flag) => typeof p[flag] !== "boolean")) return null;
  return {
    currentTool: p.currentTool,
    currentColor: p.currentColor,
    lineWidth: p.lineWidth,
    textOutline: p.textOutline == null ? null : normalizeTextOutline(p.textOutline),
    whiteboardMode: p.whiteboardMode as boolean,
    penetrationMode: p.penetrationMode as boolean,
    canUndo: p.canUndo as boolean,
    canRedo: p.canRedo as boolean,
    canClear: p.canClear as boolean,
  };
}

export function sendOverlayState(state: OverlayStateSync): Promise<void> {
  return emit(OVERLAY_STATE_SYNC, state);
}

export function sendPanelHeight(height: number): Promise<void> {
  return emit(TOOLBAR_PANEL_HEIGHT, Math.ceil(height));
}
