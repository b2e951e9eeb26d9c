// The overlay's modes as the native side announces them ("overlay-mode-changed"); the overlay and
// the toolbar page both read them.
const OVERLAY_MODES = ["hidden", "drawing", "penetration", "preserved"] as const;

export type OverlayModeName = (typeof OVERLAY_MODES)[number];

export function isOverlayMode(value: unknown): value is OverlayModeName {
  return typeof value === "string" && (OVERLAY_MODES as readonly string[]).includes(value);
}
