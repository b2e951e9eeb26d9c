import { DEFAULT_BACKGROUND, DEFAULT_PAD, NO_EDGES, type Edges } from "./pinMath";

/** What the pin page shows; a new object after every change. */
export interface PinView {
  src: string;
  background: string;
  /** The margin around the image, CSS pixels (0 while the glow is hidden). */
  pad: number;
  /** Shown in place of the image while it has none; "" for the loading text. */
  message: string;
  toast: string;
  resizing: boolean;
  focused: boolean;
  hovered: boolean;
  opacity: number;
  locked: boolean;
  zoomPercent: number;
  glow: boolean;
  /** The part of the window beyond the screen: the bar, badge and toast keep inside the rest. */
  offScreen: Edges;
}

/** Before the pin's payload: the loading text in the default margin. */
export function initialPinView(focused: boolean): PinView {
  return {
    src: "",
    background: DEFAULT_BACKGROUND,
    pad: DEFAULT_PAD,
    message: "",
    toast: "",
    resizing: false,
    focused,
    hovered: false,
    opacity: 1,
    locked: false,
    zoomPercent: 100,
    glow: true,
    offScreen: NO_EDGES,
  };
}
