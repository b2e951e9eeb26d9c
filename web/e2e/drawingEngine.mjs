// The drawing engine bundled as a script defining `ScorvelDrawing`, for pixel checks and
// benchmarks in a real browser.
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

const webDir = fileURLToPath(new URL("..", import.meta.url));

export async function drawingEngineScript() {
  const result = await build({
    configFile: false,
    root: webDir,
    logLevel: "silent",
    build: {
      write: false,
      minify: false,
      lib: { entry: join(webDir, "src/drawing/index.ts"), formats: ["iife"], name: "ScorvelDrawing" },
    },
  });
  const outputs = Array.isArray(result) ? result : [result];
  return outputs[0].output[0].code;
}
