import { invoke } from "../bridge";
import {
  resolveAutoRevertToPen,
  resolveDefaultEntryMode,
  resolveDragMode,
  resolveEraserMode,
  resolveInkTaper,
  resolveLaserMode,
  resolveWhiteboardBackground,
  type GeneralSettings,
} from "../config/settingsValues";
import { themePreference, type ThemePreference } from "../theme/documentTheme";

/** What the general tab shows, taken from the configuration's general part. */
export interface GeneralState {
  theme: ThemePreference;
  dragMode: string;
  defaultEntryMode: string;
  whiteboardBackground: string;
  eraserMode: string;
  laserMode: string;
  autoRevertToPen: boolean;
  inkTaper: boolean;
  preserveDrawings: boolean;
  whiteboardPreserveDrawings: boolean;
  angleSnapStep: number;
  autoStart: boolean;
}

export const INITIAL_GENERAL: GeneralState = {
  theme: "dark",
  dragMode: "off",
  defaultEntryMode: "screen",
  whiteboardBackground: "white",
  eraserMode: "stroke",
  laserMode: "trail",
  autoRevertToPen: false,
  inkTaper: true,
  preserveDrawings: false,
  whiteboardPreserveDrawings: true,
  angleSnapStep: 15,
  autoStart: true,
};

const present = (general: GeneralSettings, key: string) => {
  const value = general?.[key];
  return value === null ? undefined : value;
};

function isSnapStep(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value) && value >= 1 && value <= 90;
}

export function readGeneralState(general: GeneralSettings): GeneralState {
  const text = (value: unknown, fallback: string) => (typeof value === "string" ? value : fallback);
  const step = present(general, "angleSnapStep");
  return {
    theme: themePreference(present(general, "theme")),
    dragMode: text(resolveDragMode(general), "off"),
    defaultEntryMode: text(resolveDefaultEntryMode(general), "screen"),
    whiteboardBackground: resolveWhiteboardBackground(general),
    eraserMode: text(resolveEraserMode(general), "stroke"),
    laserMode: resolveLaserMode(general),
    autoRevertToPen: Boolean(resolveAutoRevertToPen(general)),
    inkTaper: Boolean(resolveInkTaper(general)),
    preserveDrawings: Boolean(present(general, "preserveDrawings") ?? false),
    whiteboardPreserveDrawings: Boolean(present(general, "whiteboardPreserveDrawings") ?? true),
    angleSnapStep: isSnapStep(step) ? Math.round(step) : 15,
    autoStart: Boolean(present(general, "autoStart") ?? true),
  };
}

/**
 * What the snap-step field shows while typing: the number clamped to 1..90, or null (nothing new)
 * for an empty or non-numeric field.
 */
export function clampSnapStep(text: string): number | null {
  if (text.trim() === "") return null;
  const value = Number(text);
  if (!Number.isFinite(value)) return null;
  return Math.min(90, Math.max(1, Math.round(value)));
}

type Config = { general?: Record<string, unknown> } & Record<string, unknown>;

/**
 * Saves preferences the way every page does: reads the configuration, changes only the given
 * keys of its general part and sends the whole part back.
 */
export async function saveGeneral(changes: Record<string, unknown>): Promise<void> {
  const config = await invoke<Config>("get_config");
  const general = { ...(config?.general ?? {}), ...changes };
  await invoke("save_general", { general });
}
