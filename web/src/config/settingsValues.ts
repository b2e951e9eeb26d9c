// Turns the `general` settings of the configuration (get_config, "config-changed") into the values
// the overlay and the settings page act on, with the native side's defaults for anything missing.
// Pure: no state, no calls.
import type { EraserMode, LaserMode } from "../drawing/engine/engine";
import { SHAPE_TOOLS, type ToolId } from "../drawing/tables/tools";

export type { EraserMode, LaserMode };

export const DRAG_MODES = ["off", "hover", "modifier"] as const;
export const DEFAULT_ENTRY_MODES = ["screen", "whiteboard"] as const;
export const WHITEBOARD_BACKGROUNDS = ["white", "black"] as const;
export const ERASER_MODES = ["stroke", "object"] as const satisfies readonly EraserMode[];
export const LASER_MODES = ["trail", "writing"] as const satisfies readonly LaserMode[];
const PEN_CURSOR_STYLES = ["pen", "dot"] as const;
const CROSSHAIR_CURSOR_STYLES = ["crosshair", "dot"] as const;

export type DragMode = (typeof DRAG_MODES)[number];
export type DefaultEntryMode = (typeof DEFAULT_ENTRY_MODES)[number];
export type WhiteboardBackground = (typeof WHITEBOARD_BACKGROUNDS)[number];
export type PenCursorStyle = (typeof PEN_CURSOR_STYLES)[number];
export type CrosshairCursorStyle = (typeof CROSSHAIR_CURSOR_STYLES)[number];

/** The `general` object as received; keys may be missing, null or of any type. */
export type GeneralSettings = Readonly<Record<string, unknown>> | null | undefined;

const WHITEBOARD_BACKGROUND_COLORS: Readonly<Record<WhiteboardBackground, string>> = {
  white: "#FFFFFF",
  black: "#000000",
};

function isShapeTool(tool: unknown): boolean {
  return typeof tool === "string" && SHAPE_TOOLS.has(tool);
}

/** A key that is absent or null counts as missing. */
function present(general: GeneralSettings, key: string): unknown {
  const value = general?.[key];
  return value === null ? undefined : value;
}

/**
 * The drag mode, as the native side resolves it: a missing (or null) dragMode comes from the
 * legacy flags; a present one is returned as it is.
 */
export function resolveDragMode(general: GeneralSettings): unknown {
  const mode = present(general, "dragMode");
  if (mode !== undefined) return mode;
  if (general?.enableDragging && general?.dragRequiresModifier) return "modifier";
  if (general?.enableDragging) return "hover";
  return "off";
}

export function isDragEnabled(mode: unknown): boolean {
  return mode !== "off";
}

export function resolveDefaultEntryMode(general: GeneralSettings): unknown {
  return present(general, "defaultEntryMode") ?? "screen";
}

export function shouldClearWhiteboardOnEntry(options: {
  whiteboardPreserveDrawings?: unknown;
  fromDefaultEntry?: unknown;
  preserveDrawings?: unknown;
  hasDrawings?: unknown;
}): boolean {
  if (options.whiteboardPreserveDrawings) return false;
  if (options.fromDefaultEntry && options.preserveDrawings && options.hasDrawings) return false;
  return true;
}

export function resolveWhiteboardBackground(general: GeneralSettings): WhiteboardBackground {
  return present(general, "whiteboardBackground") === "black" ? "black" : "white";
}

export function whiteboardBackgroundColor(background: unknown): string | undefined {
  if (background === "white" || background === "black") return WHITEBOARD_BACKGROUND_COLORS[background];
  return undefined;
}

export function resolveEraserMode(general: GeneralSettings): unknown {
  return present(general, "eraserMode") ?? "stroke";
}

export function toggleEraserMode(mode: unknown): EraserMode {
  return mode === "stroke" ? "object" : "stroke";
}

export function resolveLaserMode(general: GeneralSettings): LaserMode {
  return present(general, "laserMode") === "writing" ? "writing" : "trail";
}

export function resolveAutoRevertToPen(general: GeneralSettings): unknown {
  return present(general, "autoRevertToPen") ?? false;
}

export function toolOnDrawingEntry(autoRevertToPen: unknown): "pen" | null {
  return autoRevertToPen ? "pen" : null;
}

/**
 * The tool to switch to when a stroke ends (null keeps the current one): back to the tool a
 * modifier replaced for the stroke, else to the pen after a shape when autoRevertToPen is on.
 */
export function toolAfterStroke(options: {
  toolBeforeModifier?: ToolId | null;
  currentTool?: ToolId | null;
  allowAutoRevert?: boolean;
  autoRevertToPen?: unknown;
}): ToolId | null {
  const { toolBeforeModifier, currentTool } = options;
  if (toolBeforeModifier != null && toolBeforeModifier !== currentTool) return toolBeforeModifier;
  if (options.allowAutoRevert !== false && options.autoRevertToPen && isShapeTool(currentTool)) {
    return "pen";
  }
  return null;
}

export function resolveInkTaper(general: GeneralSettings): unknown {
  return present(general, "inkTaper") ?? true;
}

export function resolvePreserveDrawings(general: GeneralSettings): boolean {
  return present(general, "preserveDrawings") === true;
}

/** On unless turned off. */
export function resolveWhiteboardPreserveDrawings(general: GeneralSettings): boolean {
  return present(general, "whiteboardPreserveDrawings") !== false;
}

export function resolveAngleSnapStep(general: GeneralSettings): unknown {
  return present(general, "angleSnapStep") ?? 15;
}

export function resolvePenCursorStyle(general: GeneralSettings): PenCursorStyle {
  return present(general, "penCursorStyle") === "dot" ? "dot" : "pen";
}

export function resolveCrosshairCursorStyle(general: GeneralSettings): CrosshairCursorStyle {
  return present(general, "crosshairCursorStyle") === "dot" ? "dot" : "crosshair";
}

/** "always" pins the toolbar; anything else shows it on Space. */
export function resolveToolbarVisibility(general: GeneralSettings): unknown {
  return present(general, "toolbarVisibility") ?? "space";
}

export function isToolbarPinned(general: GeneralSettings): boolean {
  return resolveToolbarVisibility(general) === "always";
}

/** The stored line widths as they are; the engine reads them. */
export function resolveLineWidths(general: GeneralSettings): unknown {
  return present(general, "lineWidths");
}
