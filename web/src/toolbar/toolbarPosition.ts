import { invoke } from "../bridge";

/** Position of the panel inside the overlay page: {left, top}. */
export const TOOLBAR_POSITION_KEY = "tindrelo-toolbar-position";
/** Older form of the toolbar window's position, in physical pixels; only read. */
export const TOOLBAR_WINDOW_POSITION_LEGACY_KEY = "tindrelo-toolbar-window-position";
/** The toolbar window's position: {left, top, coordSpace}. */
export const TOOLBAR_WINDOW_POSITION_KEY = "tindrelo-toolbar-window-position-v2";

interface ConfiguredPosition {
  left?: unknown;
  top?: unknown;
  coordSpace?: unknown;
}

interface ConfigWithUi {
  ui?: {
    toolbarPosition?: ConfiguredPosition | null;
    toolbarWindowPosition?: ConfiguredPosition | null;
  } | null;
}

function valid(position: ConfiguredPosition | null | undefined): position is { left: number; top: number; coordSpace?: unknown } {
  return (
    typeof position === "object" &&
    position !== null &&
    typeof position.left === "number" &&
    Number.isFinite(position.left) &&
    typeof position.top === "number" &&
    Number.isFinite(position.top)
  );
}

/**
 * Copies the positions remembered in the configuration (as `get_config` gave it at the page's
 * start) into browser storage, where the toolbar looks first. Never overwrites a stored value; a
 * storage failure ends the copy silently.
 */
export function seedToolbarPositions(config: unknown, store?: Storage): void {
  try {
    const storage = store ?? localStorage;
    const ui = (config as ConfigWithUi | null | undefined)?.ui;
    if (!ui) return;
    const panel = ui.toolbarPosition;
    if (storage.getItem(TOOLBAR_POSITION_KEY) === null && valid(panel)) {
      storage.setItem(TOOLBAR_POSITION_KEY, JSON.stringify({ left: panel.left, top: panel.top }));
    }
    const win = ui.toolbarWindowPosition;
    if (
      storage.getItem(TOOLBAR_WINDOW_POSITION_KEY) === null &&
      storage.getItem(TOOLBAR_WINDOW_POSITION_LEGACY_KEY) === null &&
      valid(win)
    ) {
      const coordSpace = typeof win.coordSpace === "string" ? win.coordSpace : "logical";
      storage.setItem(TOOLBAR_WINDOW_POSITION_KEY, JSON.stringify({ left: win.left, top: win.top, coordSpace }));
    }
  } catch {
    // the page mounts anyway
  }
}

export type CoordSpace = "logical" | "physical";

export interface ToolbarPosition {
  left: number;
  top: number;
  coordSpace?: CoordSpace | string;
}

export interface Bounds {
  left: number;
  top: number;
  width: number;
  height: number;
}

function parse(text: string | null): ToolbarPosition | null {
  if (text === null) return null;
  try {
    const value = JSON.parse(text) as ConfiguredPosition | null;
    if (typeof value !== "object" || value === null) return null;
    if (typeof value.left !== "number" || typeof value.top !== "number") return null;
    const position: ToolbarPosition = { left: value.left, top: value.top };
    if (typeof value.coordSpace === "string") position.coordSpace = value.coordSpace;
    return position;
  } catch {
    return null;
  }
}

function storage(store?: Storage): Storage | null {
  try {
    return store ?? localStorage;
  } catch {
    return null;
  }
}

/** The remembered position of the toolbar window (`standalone`) or of the panel; null when none. */
export function loadToolbarPosition(standalone: boolean, store?: Storage): ToolbarPosition | null {
  try {
    const s = storage(store);
    if (!s) return null;
    if (!standalone) return parse(s.getItem(TOOLBAR_POSITION_KEY));
    const current = parse(s.getItem(TOOLBAR_WINDOW_POSITION_KEY));
    if (current) return { ...current, coordSpace: current.coordSpace ?? "logical" };
    const older = parse(s.getItem(TOOLBAR_WINDOW_POSITION_LEGACY_KEY));
    if (older) return { ...older, coordSpace: older.coordSpace ?? "physical" };
    return null;
  } catch {
    return null;
  }
}

/**
 * Where the pinned toolbar window comes back: the configuration's place, which the program writes
 * to its file when a drag ends, before the browser storage, which the web view writes to disk
 * late and loses at a quit; the storage when the configuration has none.
 */
export function rememberedToolbarWindowPosition(configured: unknown, store?: Storage): ToolbarPosition | null {
  const position = configured as ConfiguredPosition | null | undefined;
  if (valid(position)) {
    return { left: position.left, top: position.top, coordSpace: typeof position.coordSpace === "string" ? position.coordSpace : "logical" };
  }
  return loadToolbarPosition(true, store);
}

/** A position in logical pixels: any other space is divided by the window's scale factor. */
export function toLogicalPosition(position: ToolbarPosition, scaleFactor: number): ToolbarPosition {
  if (position.coordSpace === "logical") return position;
  const s = scaleFactor > 0 ? scaleFactor : 1;
  return { left: position.left / s, top: position.top / s, coordSpace: "logical" };
}

// The last text sent to the native side per kind; forgotten when the call failed.
const lastSent = new Map<boolean, string>();

/** Forgets what was sent (tests, a new page). */
export function resetSentToolbarPositions(): void {
  lastSent.clear();
}

async function sendToNative(position: ToolbarPosition, standalone: boolean): Promise<void> {
  const text = JSON.stringify(position);
  if (lastSent.get(standalone) === text) return;
  lastSent.set(standalone, text);
  try {
    await invoke("save_toolbar_position", { position, standalone });
  } catch {
    if (lastSent.get(standalone) === text) lastSent.delete(standalone);
  }
}

/**
 * Remembers a position in storage and, once per new value, in the configuration. Never throws.
 */
export async function saveToolbarPosition(left: number, top: number, standalone: boolean, store?: Storage): Promise<void> {
  const position: ToolbarPosition = standalone ? { left, top, coordSpace: "logical" } : { left, top };
  try {
    const s = storage(store);
    if (s) {
      if (standalone) {
        s.setItem(TOOLBAR_WINDOW_POSITION_KEY, JSON.stringify(position));
        s.removeItem(TOOLBAR_WINDOW_POSITION_LEGACY_KEY);
      } else {
        s.setItem(TOOLBAR_POSITION_KEY, JSON.stringify(position));
      }
    }
  } catch {
    // storage full or refused: the configuration still gets it
  }
  await sendToNative(position, standalone);
}

/** A box (left, top, width, height) held inside `bounds` with `margin` on every side. */
export function clampBox(
  left: number,
  top: number,
  width: number,
  height: number,
  bounds: Bounds,
  margin = 8,
): { left: number; top: number } {
  const hold = (value: number, low: number, high: number) => Math.min(Math.max(value, low), Math.max(low, high));
  return {
    left: hold(left, bounds.left + margin, bounds.left + bounds.width - width - margin),
    top: hold(top, bounds.top + margin, bounds.top + bounds.height - height - margin),
  };
}

/** Where a box of this size is first put: centred on the anchor, inside the monitor or viewport. */
export function defaultToolbarPosition(
  x: number,
  y: number,
  width: number,
  height: number,
  bounds: Bounds | null,
  viewport: { width: number; height: number } | null = null,
): { left: number; top: number } {
  if (bounds) return clampBox(bounds.left + x - width / 2, bounds.top + y - height / 2, width, height, bounds, 12);
  const view = viewport ?? { width: 1920, height: 1080 };
  return {
    left: Math.max(12, Math.min(x - width / 2, view.width - width - 12)),
    top: Math.max(12, Math.min(y - height / 2, view.height - height - 12)),
  };
}

/** Changes of the panel's height smaller than this keep the window where it is. */
export const REANCHOR_MIN_CHANGE = 48;
const REANCHOR_MARGIN = 12;
const NEAR_BOTTOM = 16;

/**
 * The window's new top when the panel's height goes from `h0` to `h1` (logical pixels), or null
 * when it stays: a panel at the monitor's bottom keeps its bottom edge, and one that would grow
 * past the bottom grows upwards.
 */
export function reanchorTop(y: number, h0: number, h1: number, bounds: Bounds | null): number | null {
  if (!(h0 > 0) || !(h1 > 0) || Math.abs(h1 - h0) < REANCHOR_MIN_CHANGE || !bounds) return null;
  const bottom = y + h0;
  const limit = bounds.top + bounds.height - REANCHOR_MARGIN;
  const nearBottom = bottom >= limit - NEAR_BOTTOM;
  let next = y;
  if (h1 > h0) {
    if (nearBottom || y + h1 > limit) next = bottom - h1;
  } else if (nearBottom) {
    next = bottom - h1;
  }
  const low = bounds.top + REANCHOR_MARGIN;
  next = Math.min(Math.max(next, low), Math.max(low, limit - h1));
  return Math.abs(next - y) >= 0.5 ? next : null;
}

/**
 * CSS pixels to logical pixels: the page's device pixel ratio over the window's scale factor;
 * 1 when that is below 1.01 or either value is not positive, at most 4.
 */
export function cssToLogicalFactor(devicePixelRatio: number | undefined, scaleFactor: number): number {
  const dpr = devicePixelRatio || 1;
  if (!(dpr > 0) || !(scaleFactor > 0)) return 1;
  const f = dpr / scaleFactor;
  if (!(f >= 1.01)) return 1;
  return Math.min(f, 4);
}
