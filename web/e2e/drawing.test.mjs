// What only pixels show about the drawing engine, checked in chromium.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { drawingEngineScript } from "./drawingEngine.mjs";
import { launchBrowser } from "./support.mjs";

let browser;
let engineScript;

before(async () => {
  const started = await Promise.allSettled([
    launchBrowser().then((b) => (browser = b)),
    drawingEngineScript().then((code) => (engineScript = code)),
  ]);
  const failed = started.find((r) => r.status === "rejected");
  if (failed) throw failed.reason;
});

after(async () => {
  await browser?.close();
});

/** A page with the engine on two 400 × 300 canvases at pixel ratio 1, as `window.engine`. */
async function enginePage() {
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.setContent("<!doctype html><body style='margin:0'></body>");
  await page.addScriptTag({ content: engineScript });
  await page.evaluate(() => {
    const make = () => document.body.appendChild(document.createElement("canvas"));
    const history = make();
    const preview = make();
    const engine = new ScorvelDrawing.DrawingEngine({ port: ScorvelDrawing.browserRenderPort() });
    engine.attachCanvases(history, preview);
    engine.resize({ width: 400, height: 300, dpr: 1 });
    window.engine = engine;
    window.canvases = { history, preview };
    window.alphaAt = (which, x, y) => window.canvases[which].getContext("2d").getImageData(x, y, 1, 1).data[3];
    window.alphas = (which) => {
      const c = window.canvases[which];
      const data = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      const counts = new Map();
      for (let i = 3; i < data.length; i += 4) if (data[i]) counts.set(data[i], (counts.get(data[i]) ?? 0) + 1);
      return [...counts].sort((a, b) => b[1] - a[1]);
    };
  });
  return { page, errors };
}

test("a highlighter stroke over itself stays uniformly translucent, while drawn and after", async () => {
  const { page, errors } = await enginePage();
  const result = await page.evaluate(() => {
    const e = window.engine;
    e.setTool("highlighter");
    // Two loops of a circle: the stroke crosses itself everywhere, and is long enough to bake chunks.
    const at = (i) => ({ x: 200 + 80 * Math.cos(i / 40), y: 150 + 80 * Math.sin(i / 40), pressure: 0.5, timeStamp: i * 8 });
    e.startDraw(at(0), "mouse");
    for (let i = 1; i < 560; i++) e.draw(at(i));
    e.repaintNow();
    const baked = e.renderer.live.unbakedFrom;
    const live = { top: window.alphas("preview")[0], max: Math.max(...window.alphas("preview").map(([a]) => a)), crossing: window.alphaAt("preview", 280, 150) };
    e.endDraw();
    const done = { top: window.alphas("history")[0], max: Math.max(...window.alphas("history").map(([a]) => a)), crossing: window.alphaAt("history", 280, 150) };
    return { live, done, baked };
  });
  assert.deepEqual(errors, []);
  assert.ok(result.baked > 0, "the stroke baked chunks while drawn");
  const full = Math.round(0.35 * 255);
  for (const phase of [result.live, result.done]) {
    assert.ok(Math.abs(phase.top[0] - full) <= 1, `most pixels at the stroke's alpha: ${JSON.stringify(phase)}`);
    assert.ok(phase.max <= full + 1, `no darker overlap: ${JSON.stringify(phase)}`);
    assert.ok(Math.abs(phase.crossing - full) <= 1, `the crossing is as light as the rest: ${JSON.stringify(phase)}`);
  }
});

test("an attached eraser cuts its own record, not one drawn later over the same spot", async () => {
  const { page, errors } = await enginePage();
  const pixels = await page.evaluate(() => {
    const line = (color, a, b) => ({ tool: "line", color, lineWidth: 20, opacity: 1, points: [a, b], pointerType: "mouse" });
    const red = line("#FF0000", { x: 50, y: 150 }, { x: 350, y: 150 });
    red.attachedErasers = [{ tool: "eraser", color: "rgba(0,0,0,1)", lineWidth: 60, opacity: 1, points: [{ x: 200, y: 110 }, { x: 200, y: 190 }], pointerType: "mouse" }];
    const blue = line("#0000FF", { x: 200, y: 50 }, { x: 200, y: 250 });
    window.engine.restoreActions(JSON.stringify([red, blue]));
    const rgba = (x, y) => [...window.canvases.history.getContext("2d").getImageData(x, y, 1, 1).data];
    return { crossing: rgba(200, 150), cutRed: rgba(180, 150), red: rgba(100, 150), blueAway: rgba(200, 80) };
  });
  assert.deepEqual(errors, []);
  assert.deepEqual(pixels.crossing, [0, 0, 255, 255], "the later record is whole");
  assert.equal(pixels.cutRed[3], 0, "the erased part of the earlier record is gone");
  assert.deepEqual(pixels.red, [255, 0, 0, 255]);
  assert.deepEqual(pixels.blueAway, [0, 0, 255, 255]);
});

test("the capture ink layer carries only its visible pixels, as runs in strict Base64", async () => {
  const { page, errors } = await enginePage();
  const layer = await page.evaluate(() => {
    const e = window.engine;
    e.setTool("rect");
    e.setColor("#00FF00");
    // About 120 × 70 px of outline around a transparent inside.
    e.startDraw({ x: 101, y: 77 });
    e.draw({ x: 217, y: 143 });
    e.endDraw();
    return e.exportCaptureInkLayer();
  });
  assert.deepEqual(errors, []);
  assert.equal(layer.pngBase64, undefined);
  assert.match(layer.runsBase64, /^[A-Za-z0-9+/]*={0,2}$/);
  assert.equal(layer.runsBase64.length % 4, 0);
  const bytes = Buffer.from(layer.runsBase64, "base64");
  // The runs laid into a clear layer, as the program does: each inside it, the bytes all used.
  const runs = bytes.readUInt32LE(0);
  const pixels = new Uint8Array(layer.width * layer.height * 4);
  let at = 4 + runs * 12;
  for (let i = 0; i < runs; i++) {
    const [row, column, length] = [0, 1, 2].map((k) => bytes.readUInt32LE(4 + (i * 3 + k) * 4));
    assert.ok(row < layer.height && column + length <= layer.width, `run ${i}`);
    pixels.set(bytes.subarray(at, at + length * 4), (row * layer.width + column) * 4);
    at += length * 4;
  }
  assert.equal(at, bytes.length);
  // The outline's inside does not travel.
  assert.ok(bytes.length < (layer.width * layer.height * 4) / 3, `${bytes.length} bytes`);
  // The outline (3.25 px wide) starts at 99.375, 75.375 and ends at 218.625, 144.625; the crop
  // holds every touched pixel plus 2 on each side.
  assert.deepEqual([layer.offsetX, layer.offsetY, layer.width, layer.height], [97, 73, 124, 74]);
  const row = Math.floor(layer.height / 2);
  const edge = [...pixels.subarray((row * layer.width + 3) * 4, (row * layer.width + 4) * 4)];
  assert.deepEqual(edge, [0, 255, 0, 255]);
  assert.deepEqual([...pixels.subarray((row * layer.width + 60) * 4, (row * layer.width + 61) * 4)], [0, 0, 0, 0]);
});
