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

/** A "capture-preview-ready" payload: {path, generation} or a bare path. */
export function readPreview(payload: unknown): { path: string; generation: number | null } | null {
  if (typeof payload === "string") return { path: payload, generation: null };
  if (!isRecord(payload) || typeof payload.path !== "string") return null;
  return { path: payload.path, generation: finite(payload.generation) ? payload.generation : null };
}
