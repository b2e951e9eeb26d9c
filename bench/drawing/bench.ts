// Benchmarks of the drawing engine, run in a real browser by run.mjs (Chromium and WebKitGTK).
// Each figure is the median of several runs; results go to `window.__benchResult` and the title.
import { DrawingEngine, browserRenderPort, type DrawingAction } from "../../web/src/drawing/index";
import { seeded } from "../../web/src/drawing/testing/random";

const median = (values: number[]) => {
  const s = [...values].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

/** Pen strokes of 20..60 samples spread over the viewport, as a restored drawing. */
function strokes(count: number, width: number, height: number, seed = 1): DrawingAction[] {
  const rnd = seeded(seed);
  const out: DrawingAction[] = [];
  for (let i = 0; i < count; i++) {
    let x = rnd() * width;
    let y = rnd() * height;
    let heading = rnd() * Math.PI * 2;
    const points = [];
    const n = 20 + Math.floor(rnd() * 40);
    for (let k = 0; k < n; k++) {
      heading += (rnd() - 0.5) * 0.4;
      x += Math.cos(heading) * 3;
      y += Math.sin(heading) * 3;
      points.push({ x, y, pressure: 0.5, t: k * 8 });
    }
    out.push({ tool: "pen", color: "#FF3B30", lineWidth: 3.25, opacity: 1, points, pointerType: "mouse" });
  }
  return out;
}

function makeEngine(width: number, height: number, dpr: number) {
  const history = document.createElement("canvas");
  const preview = document.createElement("canvas");
  document.body.append(history, preview);
  const engine = new DrawingEngine({ port: browserRenderPort() });
  engine.attachCanvases(history, preview);
  engine.resize({ width, height, dpr });
  const flush = (c: HTMLCanvasElement) => c.getContext("2d")!.getImageData(0, 0, 1, 1);
  return {
    engine,
    flushHistory: () => flush(history),
    flushPreview: () => flush(preview),
    remove: () => {
      engine.destroy();
      history.remove();
      preview.remove();
    },
  };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

/** Per-frame cost of inking (new samples, live ink, preview pass) over a drawing of `count` strokes. */
async function inkingFrame(count: number) {
  const e = makeEngine(1920, 1080, 1);
  e.engine.restoreActions(JSON.stringify(strokes(count, 1920, 1080)));
  e.flushHistory();
  const frames: number[] = [];
  for (let stroke = 0; stroke < 3; stroke++) {
    e.engine.setTool("pen");
    const at = (i: number) => ({ x: 300 + i * 1.2, y: 500 + Math.sin(i / 25) * 200, pressure: 0.5, timeStamp: i * 4 });
    e.engine.startDraw(at(0));
    // 120 Hz pointer with about 3 coalesced samples per 60 Hz frame, 400 frames (1,200 samples),
    // timed in groups of 10 frames (WebKit's clock has a 1 ms grain).
    for (let g = 0; g < 40; g++) {
      const t0 = performance.now();
      for (let f = g * 10; f < g * 10 + 10; f++) {
        e.engine.drawBatch([at(f * 3 + 1), at(f * 3 + 2), at(f * 3 + 3)]);
        e.engine.repaintNow();
        e.flushPreview();
      }
      frames.push((performance.now() - t0) / 10);
    }
    e.engine.endDraw();
    await tick();
  }
  e.remove();
  return { median: median(frames), p95: [...frames].sort((a, b) => a - b)[Math.floor(frames.length * 0.95)] };
}

/** Cost of ending a short pen stroke with `count` records already drawn. */
async function strokeEnd(count: number) {
  const e = makeEngine(1920, 1080, 1);
  if (count > 0) e.engine.restoreActions(JSON.stringify(strokes(count, 1920, 1080)));
  e.engine.repaintNow();
  e.flushHistory();
  const times: number[] = [];
  for (let i = 0; i < 25; i++) {
    e.engine.setTool("pen");
    e.engine.startDraw({ x: 100 + i * 20, y: 100, pressure: 0.5 });
    for (let k = 1; k < 40; k++) e.engine.draw({ x: 100 + i * 20 + k * 2, y: 100 + k * 3, pressure: 0.5 });
    e.engine.repaintNow();
    e.flushPreview();
    const t0 = performance.now();
    e.engine.endDraw();
    e.flushHistory();
    times.push(performance.now() - t0);
    await tick();
  }
  e.remove();
  return { median: median(times), mean: times.reduce((a, b) => a + b, 0) / times.length };
}

/** A redo that puts the newest stroke back over `count` records, from the key to the history canvas. */
async function redoStep(count: number) {
  const e = makeEngine(1920, 1080, 1);
  if (count > 0) e.engine.restoreActions(JSON.stringify(strokes(count, 1920, 1080)));
  e.engine.setTool("pen");
  e.engine.startDraw({ x: 860, y: 540, pressure: 0.5 });
  for (let x = 868; x <= 1060; x += 8) e.engine.draw({ x, y: 540, pressure: 0.5 });
  e.engine.endDraw();
  e.engine.repaintNow();
  e.flushHistory();
  // Each redo timed alone, averaged: WebKit's clock has a 1 ms grain.
  const times: number[] = [];
  for (let i = 0; i < 200; i++) {
    e.engine.undo();
    e.flushHistory();
    await tick();
    const t0 = performance.now();
    e.engine.redo();
    e.flushHistory();
    times.push(performance.now() - t0);
    await tick();
  }
  e.remove();
  return { median: median(times), mean: times.reduce((a, b) => a + b, 0) / times.length };
}

async function rebuild(count: number) {
  const e = makeEngine(1920, 1080, 1);
  e.engine.restoreActions(JSON.stringify(strokes(count, 1920, 1080)));
  const times: number[] = [];
  for (let i = 0; i < 6; i++) {
    const t0 = performance.now();
    e.engine.invalidateHistory();
    e.engine.repaintNow();
    e.flushHistory();
    times.push(performance.now() - t0);
    await tick();
  }
  const cached = median(times.slice(1));
  // Switching the taper drops every cached outline: the rebuild also builds all 5,000 paths.
  const cold: number[] = [];
  for (let i = 0; i < 3; i++) {
    const t0 = performance.now();
    e.engine.setInkTaper(i % 2 === 1);
    e.flushHistory();
    cold.push(performance.now() - t0);
    await tick();
  }
  e.engine.setInkTaper(true);
  e.remove();
  return { cachedPaths: cached, freshPaths: median(cold) };
}

async function findAt(count: number) {
  const e = makeEngine(1920, 1080, 1);
  e.engine.restoreActions(JSON.stringify(strokes(count, 1920, 1080, 7)));
  e.engine.findActionAt({ x: 1, y: 1 });
  const rnd = seeded(3);
  const batches: number[] = [];
  for (let b = 0; b < 15; b++) {
    const points = Array.from({ length: 1000 }, () => ({ x: rnd() * 1920, y: rnd() * 1080 }));
    const t0 = performance.now();
    let hits = 0;
    for (const p of points) if (e.engine.findActionAt(p)) hits++;
    batches.push((performance.now() - t0) / points.length);
    if (hits < 0) console.log(hits);
  }
  e.remove();
  return median(batches) * 1000;
}

async function inkExport(width: number, height: number, dpr: number, count: number) {
  const e = makeEngine(width, height, dpr);
  e.engine.restoreActions(JSON.stringify(strokes(count, width * 0.3, height * 0.3, 5).map((s) => ({ ...s, points: s.points.map((p) => ({ ...p, x: p.x + width * 0.3, y: p.y + height * 0.3 })) }))));
  e.engine.repaintNow();
  const full = makeEngine(width, height, dpr);
  full.engine.restoreActions(JSON.stringify(strokes(count, width, height, 5)));
  full.engine.repaintNow();
  const raw: number[] = [];
  const png: number[] = [];
  let shape = "";
  for (let i = 0; i < 5; i++) {
    let t0 = performance.now();
    const small = e.engine.exportCaptureInkLayer();
    raw.push(performance.now() - t0);
    t0 = performance.now();
    const whole = full.engine.exportCaptureInkLayer();
    png.push(performance.now() - t0);
    shape = `${small?.runsBase64 ? "runs" : "png"} ${small?.width}x${small?.height} / ${whole?.pngBase64 ? "png" : "runs"} ${whole?.width}x${whole?.height}`;
    await tick();
  }
  const bitmap = e.engine.canvasInfo();
  e.remove();
  full.remove();
  return { smallInkRaw: median(raw), wholeScreenPng: median(png), bitmap: `${bitmap?.bitmapW}x${bitmap?.bitmapH}`, shape };
}

async function run() {
  const results: Record<string, unknown> = { userAgent: navigator.userAgent };
  const step = async (name: string, f: () => Promise<unknown>) => {
    document.title = `running ${name}`;
    results[name] = await f();
  };
  await step("redoMs_0", () => redoStep(0));
  await step("redoMs_10000", () => redoStep(10000));
  if (new URLSearchParams(location.search).has("redo")) return results;
  await step("inkingFrameMs_5000", () => inkingFrame(5000));
  await step("strokeEndMs_1", () => strokeEnd(1));
  await step("strokeEndMs_5000", () => strokeEnd(5000));
  const end = (n: number) => results[`strokeEndMs_${n}`] as { median: number; mean: number };
  results.strokeEndRatio = { median: end(5000).median / end(1).median, mean: end(5000).mean / end(1).mean };
  await step("rebuildMs_5000", () => rebuild(5000));
  await step("findActionAtUs_10000", () => findAt(10000));
  await step("inkExportMs_1920x1080", () => inkExport(1920, 1080, 1, 600));
  await step("inkExportMs_nearCap", () => inkExport(2560, 1440, 2, 600));
  return results;
}

run().then(
  (results) => {
    (window as unknown as { __benchResult: unknown }).__benchResult = results;
    document.title = `RESULT:${JSON.stringify(results)}`;
  },
  (error: unknown) => {
    document.title = `RESULT:${JSON.stringify({ error: String(error) })}`;
  },
);
