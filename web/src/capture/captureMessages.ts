/** What the native side sends the capture page, read defensively: anything else is ignored. */

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null;
}

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

/** The generation of a start, buffer-ready or pin message: a number, or {generation}. */
export function readGeneration(payload: unknown): number | null {
  if (finite(payload)) return payload;
  if (isRecord(payload) && finite(payload.generation)) return payload.generation;
  return null;
}

/** Whether a start message asks for the drawing to be kept until the frozen frame shows. */
export function readBakeInk(payload: unknown): boolean {
  return isRecord(payload) && payload.bakeInk === true;
}

/**
 * What a start message may carry for the page to begin at once: the default selection, the
 * snapping targets and the window under the pointer (`undefined` when the message does not say).
 */
export interface StartData {
  defaultRect?: unknown;
  windowRects?: unknown;
  hoverRect?: unknown;
}

export function readStartData(payload: unknown): StartData {
  if (!isRecord(payload)) return {};
  const data: StartData = {};
  if ("defaultRect" in payload) data.defaultRect = payload.defaultRect;
  if ("windowRects" in payload) data.windowRects = payload.windowRects;
  if ("hoverRect" in payload) data.hoverRect = payload.hoverRect;
  return data;
}

/**
 * The colours of the marker the page draws for capture `generation` in the top-left corner: one
 * logical pixel each, dark, four bits of the generation per channel. The native frozen frame
 * covers the page until the screen shows them, so no earlier capture's chrome is ever seen.
 */
export function captureMarker(generation: number): string[] {
  const cells: string[] = [];
  for (let cell = 0; cell < 3; cell++) {
    const channels = [0, 1, 2].map((channel) => (Math.floor(generation / 16 ** (3 * cell + channel)) % 16) ^ 5);
    cells.push(`rgb(${channels.join(", ")})`);
  }
  return cells;
}
