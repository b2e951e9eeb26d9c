// The double press the overlay's keys share.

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
