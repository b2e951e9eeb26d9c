// Small shared rules of the overlay's preferences: crosshair cursor style, double presses and the
// toolbar's visibility.

export type CrosshairCursorStyle = "crosshair" | "dot";

export function crosshairCursorStyle(general: Readonly<Record<string, unknown>> | null | undefined): CrosshairCursorStyle {
  return general?.crosshairCursorStyle === "dot" ? "dot" : "crosshair";
}

export function toggleCrosshairCursorStyle(style: CrosshairCursorStyle): CrosshairCursorStyle {
  return style === "dot" ? "crosshair" : "dot";
}

export const DOUBLE_PRESS_MS = 400;

/** Tells whether a press at `now` is the second of a double press; the state starts over after one. */
export function createDoublePressDetector(windowMs = DOUBLE_PRESS_MS): (now: number) => boolean {
  let last: number | undefined;
  return (now) => {
    if (last !== undefined && now - last <= windowMs) {
      last = undefined;
      return true;
    }
    last = now;
    return false;
  };
}

export function toolbarVisibility(general: Readonly<Record<string, unknown>> | null | undefined): unknown {
  return general?.toolbarVisibility ?? "space";
}

export function isToolbarPinned(general: Readonly<Record<string, unknown>> | null | undefined): boolean {
  return toolbarVisibility(general) === "always";
}
