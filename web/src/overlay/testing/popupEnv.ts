import type { PointerInput } from "../pointerInput";
import type { PopupEnv } from "../popup/toolbarPopup";

/** A toolbar pop-up's surroundings without a window: a fixed viewport at scale 1, settled. */
export function fixedPopupEnv(input: PointerInput, viewport = { width: 400, height: 300 }): PopupEnv {
  return {
    devicePixelRatio: () => 1,
    scaleFactor: async () => 1,
    viewport: () => viewport,
    layoutReady: () => true,
    settleLayout: async () => {},
    lastPointer: () => input.lastPoint,
    seedPointer: (p) => (input.lastPoint = p),
  };
}
