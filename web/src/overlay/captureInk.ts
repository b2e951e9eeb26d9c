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
  let payload: Record<string, unknown> = { pngBase64: null };
  try {
    const layer = engine.exportCaptureInkLayer(background);
    if (layer) {
      payload = {
        pngBase64: layer.pngBase64 ?? null,
        rgbaBase64: layer.rgbaBase64 ?? null,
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
    raw: typeof payload.rgbaBase64 === "string",
    bytes: String(payload.rgbaBase64 ?? payload.pngBase64 ?? "").length,
    ms: { started: since(started), exported: since(exported), sent: since(performance.now()) },
  });
}
