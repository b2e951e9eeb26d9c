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
 * Copies the positions remembered in the configuration into browser storage, where the toolbar
 * looks first. Never overwrites a stored value; any failure ends the copy silently.
 */
export async function seedToolbarPositions(store?: Storage): Promise<void> {
  try {
    const storage = store ?? localStorage;
    const config = await invoke<ConfigWithUi | null>("get_config");
    const ui = config?.ui;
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
