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

/** The longest a renewal is waited for: a hidden view may draw nothing, and so never show one. */
export const RENEWAL_LIMIT_MS = 250;

let renewal: { waiters: (() => void)[] } | null = null;

/**
 * The page lowered alpha somewhere (erased, cleared, undid, moved something, hid something):
 * the host repaints the whole view once. The request goes out at once, so the host starts on it
 * while the handler still runs; later calls of the same task share it. A spare one costs a
 * repaint, a missing one leaves pixels behind, so ask when in doubt.
 */
export function requestViewReset(win: Window = window): void {
  if (requested) return;
  const ipc = win.__SCORVEL_IPC__;
  if (typeof ipc?.resetView !== "function") return;
  requested = true;
  queueMicrotask(() => {
    requested = false;
  });
  followRenewal(win);
  try {
    ipc.resetView();
  } catch {
    // the host is going away; nothing is left to repaint
  }
}

/**
 * The renewal shows once the view has its new height (the page sees a resize) and has drawn the
 * frame at it; work that would hold that frame back (the toolbar's state, a snapshot) waits for it.
 */
function followRenewal(win: Window): void {
  if (renewal) return;
  const current: { waiters: (() => void)[] } = { waiters: [] };
  renewal = current;
  let done = false;
  const finish = () => {
    if (done) return;
    done = true;
    // A window torn down before its timer fired (a page test's, at its end) has no methods left.
    if (typeof win.removeEventListener === "function") {
      win.removeEventListener("resize", resized);
      win.clearTimeout(limit);
    }
    if (renewal === current) renewal = null;
    for (const waiter of current.waiters) waiter();
  };
  // A task queued from the resize runs after the frame that draws the new store.
  const resized = () => win.setTimeout(finish, 0);
  win.addEventListener("resize", resized, { once: true });
  const limit = win.setTimeout(finish, RENEWAL_LIMIT_MS);
}

/** Whether a renewal the page asked for has not shown yet. */
export function viewRenewing(): boolean {
  return renewal !== null;
}

/** Runs `callback` once the view's renewal has shown (now when none is under way). */
export function afterViewRenewal(callback: () => void): void {
  if (renewal) renewal.waiters.push(callback);
  else callback();
}
