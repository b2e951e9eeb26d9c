// The overlay's drawing handed to a capture, which bakes it into the grab.
import { invoke } from "../bridge";
import type { DrawingEngine } from "../drawing";
import { journal } from "../diagnostics/journal";

/**
 * Sends the ink layer (on `background` in the whiteboard) for the capture `generation`; without
 * ink the capture goes on with none. One failed send is tried again. `asked` is when the capture
 * asked for it (`performance.now()`): the steps' times since then go to the journal.
 */
export async function submitCaptureInk(
  engine: DrawingEngine,
  background: string | undefined,
  generation?: number,
  asked = performance.now(),
): Promise<void> {
  const started = performance.now();
  const marks: Record<string, number> = {};
  let payload: Record<string, unknown> = { pngBase64: null };
  try {
    const layer = engine.exportCaptureInkLayer(background, (step) => (marks[step] = performance.now()));
    if (layer) {
      payload = {
        pngBase64: layer.pngBase64 ?? null,
        runsBase64: layer.runsBase64 ?? null,
        width: layer.width ?? null,
        height: layer.height ?? null,
        offsetX: layer.offsetX ?? null,
        offsetY: layer.offsetY ?? null,
        canvasWidth: layer.canvasWidth ?? null,
        canvasHeight: layer.canvasHeight ?? null,
      };
    }
  } catch (error) {
    console.error("Failed to export capture ink:", error);
  }
  if (typeof generation === "number") payload.generation = generation;
  const exported = performance.now();
  try {
    await invoke("submit_capture_ink", payload);
  } catch (error) {
    console.error("Failed to submit capture ink:", error);
    try {
      await invoke("submit_capture_ink", payload);
    } catch (retryError) {
      console.error("Retry submit capture ink failed:", retryError);
    }
  }
  const since = (at: number) => Math.round(at - asked);
  journal("capture", "capture ink handed over", {
    generation: generation ?? null,
    askedAt: Math.round(performance.timeOrigin + asked),
    runs: typeof payload.runsBase64 === "string",
    bytes: String(payload.runsBase64 ?? payload.pngBase64 ?? "").length,
    ms: {
      started: since(started),
      ...Object.fromEntries(Object.entries(marks).map(([step, at]) => [step, since(at)])),
      exported: since(exported),
      sent: since(performance.now()),
    },
  });
}
