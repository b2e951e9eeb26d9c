// Where the toolbar pop-up opens: centred on the pointer, kept 12 px inside the monitor (or the
// overlay's viewport when the monitor is not known). Sizes are logical pixels.

export const POPUP_PANEL_WIDTH = 320;
export const POPUP_DEFAULT_HEIGHT = 234;
export const POPUP_MARGIN = 12;

export interface MonitorBounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

function clamp(value: number, low: number, high: number): number {
  return Math.max(low, Math.min(value, Math.max(low, high)));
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
  if (bounds) {
    return {
      x: clamp(anchor.x - width / 2, bounds.x + POPUP_MARGIN, bounds.x + bounds.width - width - POPUP_MARGIN),
      y: clamp(anchor.y - height / 2, bounds.y + POPUP_MARGIN, bounds.y + bounds.height - height - POPUP_MARGIN),
    };
  }
  return {
    x: clamp(anchor.x - width / 2, POPUP_MARGIN, viewport.width - width - POPUP_MARGIN),
    y: clamp(anchor.y - height / 2, POPUP_MARGIN, viewport.height - height - POPUP_MARGIN),
  };
}

/** Page pixels to logical pixels: device pixel ratio over the window's scale, 1 below 1.01, at most 4. */
export function cssToLogical(devicePixelRatio: number, scaleFactor: number): number {
  if (!(devicePixelRatio > 0) || !(scaleFactor > 0)) return 1;
  const f = devicePixelRatio / scaleFactor;
  if (!Number.isFinite(f) || f < 1.01) return 1;
  return Math.min(4, f);
}
