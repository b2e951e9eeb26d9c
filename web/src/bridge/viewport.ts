// A transparent view without compositing keeps whatever it painted before, so pixels a page makes
// transparent again stay on the screen until the host gives the view a fresh backing store. The
// host does that by making the view one or two pixels taller than its window, out of sight: the
// page's own innerHeight thus moves by a pixel now and then. Pages size themselves from
// `viewportSize()` and report every frame that lowered alpha with `requestViewReset()`.

export interface ViewportSize {
  width: number;
  height: number;
}

/** The visible size of the page in CSS pixels: the host's when it keeps one, else the window's. */
export function viewportSize(win: Window = window): ViewportSize {
  const kept = win.__SCORVEL_IPC__?.viewport;
  if (kept && kept.width > 0 && kept.height > 0) return { width: kept.width, height: kept.height };
  return { width: win.innerWidth, height: win.innerHeight };
}

/**
 * The view lays each paint over the last (the host resets it on request): anything drawn half
 * transparent over several frames, such as a fade, darkens instead of fading.
 */
export function viewKeepsOldPixels(win: Window = window): boolean {
  return typeof win.__SCORVEL_IPC__?.resetView === "function";
}

let requested = false;

/**
 * The page lowered alpha somewhere (erased, cleared, undid, moved something, hid something):
 * the host repaints the whole view once. Calls within one task share one request; a spare one
 * costs a repaint, a missing one leaves pixels behind, so ask when in doubt.
 */
export function requestViewReset(win: Window = window): void {
  if (requested) return;
  const ipc = win.__SCORVEL_IPC__;
  if (typeof ipc?.resetView !== "function") return;
  requested = true;
  queueMicrotask(() => {
    requested = false;
    try {
      ipc.resetView?.();
    } catch {
      // the host is going away; nothing is left to repaint
    }
  });
}
