// Where the toolbar pop-up opens: centred on the pointer, kept 12 px inside the monitor (or the
// overlay's viewport when the monitor is not known). Sizes are logical pixels.
import { defaultToolbarPosition } from "../../toolbar/toolbarPosition";

export const POPUP_PANEL_WIDTH = 320;
export const POPUP_DEFAULT_HEIGHT = 234;

export interface MonitorBounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * The panel's top left, centred on `anchor`. With monitor bounds the anchor is the pointer on the
 * screen and the panel is kept inside the monitor; without, it is the pointer in the overlay's
 * viewport (× the CSS-to-logical factor) and the panel is kept inside the viewport.
 */
export function popupPosition(
  anchor: { x: number; y: number },
  width: number,
  height: number,
  bounds: MonitorBounds | null,
  viewport: { width: number; height: number },
): { x: number; y: number } {
  // The toolbar's own rule for a first position, with the anchor taken relative to the monitor.
  const { left, top } = bounds
    ? defaultToolbarPosition(anchor.x - bounds.x, anchor.y - bounds.y, width, height, { left: bounds.x, top: bounds.y, width: bounds.width, height: bounds.height })
    : defaultToolbarPosition(anchor.x, anchor.y, width, height, null, viewport);
  return { x: left, y: top };
}

/** Page pixels to logical pixels: device pixel ratio over the window's scale, 1 below 1.01, at most 4. */
export function cssToLogical(devicePixelRatio: number, scaleFactor: number): number {
  if (!(devicePixelRatio > 0) || !(scaleFactor > 0)) return 1;
  const f = devicePixelRatio / scaleFactor;
  if (!Number.isFinite(f) || f < 1.01) return 1;
  return Math.min(4, f);
}
