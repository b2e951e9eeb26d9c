// The drawing engine bundled as a script defining `ScorvelDrawing`, for pixel checks and
// benchmarks in a real browser.
import { bundleScript } from "./support.mjs";

export function drawingEngineScript() {
  return bundleScript("src/drawing/index.ts", "ScorvelDrawing");
}
