import type { OverlayModeName } from "../bridge/overlayModes";

/** The modes in which the page's drawing is not shown. */
export function isLayerHidden(mode: OverlayModeName): boolean {
  return mode === "hidden" || mode === "preserved";
}
