// The overlay's modes as the native side announces them ("overlay-mode-changed").
export const OVERLAY_MODES = ["hidden", "drawing", "penetration", "preserved"] as const;

export type OverlayModeName = (typeof OVERLAY_MODES)[number];

export function isOverlayMode(value: unknown): value is OverlayModeName {
  return typeof value === "string" && (OVERLAY_MODES as readonly string[]).includes(value);
}

/** The modes in which the page's drawing is not shown. */
export function isLayerHidden(mode: OverlayModeName): boolean {
  return mode === "hidden" || mode === "preserved";
}
