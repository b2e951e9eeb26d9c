// The layout-settling environment of a real page: the window's viewport, frames that never wait
// longer than 32 ms (hidden windows get no animation frames), and the resolution media query.
import { viewportSize } from "../../bridge/viewport";
import { waitForFrames } from "../../page/frames";
import type { SettleEnv, ViewportKey } from "../render/layoutSettle";

export const FRAME_FALLBACK_MS = 32;
export const SETTLE_QUIET_MS = 100;

/** The page's visible size (never the view's own, which the host makes taller) and resolution. */
export function browserViewport(win: Window = window): ViewportKey {
  return { ...viewportSize(win), dpr: win.devicePixelRatio || 1 };
}

export function browserSettleEnv(win: Window = window): Omit<SettleEnv, "sizeCanvases" | "canvasesMatch" | "redrawAll"> {
  let query: MediaQueryList | null = null;
  let listener: (() => void) | null = null;
  let timer: number | undefined;
  return {
    readViewport: () => browserViewport(win),
    nextFrame: () => waitForFrames(1, FRAME_FALLBACK_MS, win),
    watchResolution(dpr, onChange) {
      if (query && listener) query.removeEventListener("change", listener);
      const media = typeof win.matchMedia === "function" ? win.matchMedia(`(resolution: ${dpr}dppx)`) : null;
      // A web view without media-query change events gets no resolution watch (resizes still settle).
      query = media && typeof media.addEventListener === "function" ? media : null;
      listener = () => {
        win.clearTimeout(timer);
        timer = win.setTimeout(onChange, SETTLE_QUIET_MS);
      };
      query?.addEventListener("change", listener);
    },
  };
}
