import { describe, expect, test } from "vitest";
import { testEngine } from "../testing/engine";
import type { FakePort, FakeSurface } from "../testing/fakePort";
import { seeded } from "../testing/random";
import { record } from "../testing/records";
import { alphaBounds } from "./alphaBounds";
import { bytesToBase64 } from "./base64";
import { packInkRuns } from "./inkRuns";
import { canvasSizeFor, effectiveScale } from "./canvasScale";
import { LayoutSettler, type ViewportKey } from "./layoutSettle";
import { MAX_SNAPSHOT_SIDE } from "./renderer";

test.each([
  [3840, 2160, 2, Math.sqrt(9_000_000 / 8_294_400)],
  [1920, 1080, 2, 2],
  [1920, 1080, 1, 1],
  [1280, 720, 0, 1],
  [1280, 720, Number.NaN, 1],
  [5000, 3000, 1, 1],
])("%i × %i at ratio %s paints at scale %f", (w, h, dpr, scale) => {
  expect(effectiveScale(w, h, dpr)).toBeCloseTo(scale, 9);
  expect(canvasSizeFor({ width: w, height: h, dpr }).capped).toBe(scale < (dpr || 1) - 1e-6);
});

function engineWithCanvases(width = 400, height = 300, dpr = 1) {
  const { engine, port } = testEngine();
  const history = port.createSurface(0, 0);
  const preview = port.createSurface(0, 0);
  engine.attachSurfaces(history, preview);
  engine.resize({ width, height, dpr });
  return { engine, port, history, preview };
}

describe("history cache", () => {
  test("appending paints one record, whatever the list holds; undoing the newest puts back what lay beneath it, its redo paints it alone", () => {
    const { engine } = engineWithCanvases();
    const dot = (x: number, y: number) => engine.commitAction(record("pen", [[x, y], [x + 2, y]], { lineWidth: 2 }));
    for (let i = 0; i < 100; i++) dot(20 + (i % 10) * 36, 20 + Math.floor(i / 10) * 26);
    engine.commitAction(record("pen", [[10, 270], [390, 10]], { lineWidth: 2 }));
    const first = engine.renderer.cachePaints;
    for (let i = 0; i < 100; i++) dot(20 + (i % 10) * 36, 20 + Math.floor(i / 10) * 26);
    expect(engine.renderer.cachePaints - first).toBe(100);
    // Twice, as the redo keeps what lies beneath the dot again.
    for (let i = 0; i < 2; i++) {
      for (const [step, paints] of [[() => engine.undo(), 0], [() => engine.redo(), 1]] as const) {
        const before = engine.renderer.cachePaints;
        step();
        expect(engine.renderer.cachePaints - before).toBe(paints);
      }
    }
    // An older record has nothing kept beneath it: its box is repainted from the records under it,
    // a few of its neighbours (and the long stroke), not the 200 records.
    engine.undo();
    const before = engine.renderer.cachePaints;
    engine.undo();
    expect(engine.renderer.cachePaints - before).toBeGreaterThan(0);
    expect(engine.renderer.cachePaints - before).toBeLessThan(40);
  });

  test("undo and redo find the records under their box through the spatial index: records far away are not looked at", () => {
    const { engine } = engineWithCanvases(1920, 1080);
    // Records in the left half whose bounds count every read; the stroke undone lies on the right.
    let reads = 0;
    for (let i = 0; i < 500; i++) {
      const far = record("pen", [[20 + (i % 40) * 20, 20 + Math.floor(i / 40) * 20], [30 + (i % 40) * 20, 25 + Math.floor(i / 40) * 20]], { lineWidth: 3 });
      engine.commitAction(far);
      const bbox = far.bbox;
      Object.defineProperty(far, "bbox", { get: () => (reads++, bbox), configurable: true });
    }
    const near = record("pen", [[1500, 400], [1700, 420]], { lineWidth: 3 });
    engine.commitAction(near);
    engine.commitAction(record("pen", [[1600, 300], [1620, 500]], { lineWidth: 3 }));
    // The newest stroke's undo puts back what lay beneath it; the last undo, of a stroke with
    // nothing kept beneath it, repaints its box from the records there (the crossing stroke is
    // back on top by then, and is repainted in the box of the one undone, as it must).
    for (const [name, step, repaints] of [
      ["undo", () => engine.undo(), false],
      ["redo", () => engine.redo(), false],
      ["undo", () => engine.undo(), false],
      ["redo", () => engine.redo(), false],
      ["taper off", () => engine.setInkTaper(false), false],
      ["undo after the cache was painted anew", () => engine.undo(), true],
    ] as const) {
      reads = 0;
      const before = engine.renderer.cachePaints;
      step();
      if (name !== "taper off") expect(reads, name).toBe(0);
      if (repaints) expect(engine.renderer.cachePaints - before, name).toBeGreaterThan(0);
    }
    expect(engine.model.actions.includes(near)).toBe(true);
    engine.setInkTaper(true);
  }, 60_000);

  test("an undo that empties the drawing keeps the cache while a redo is possible: the redo paints its record alone", () => {
    const { engine, port, history, preview } = engineWithCanvases(400, 300);
    const screenSized = () => port.surfaces.filter((s) => s !== history && s !== preview && s.width === 400 && s.height === 300);
    engine.commitAction(record("rect", [[10, 10], [90, 90]]));
    engine.undo();
    expect(screenSized()).toHaveLength(1);
    const before = engine.renderer.cachePaints;
    engine.redo();
    expect(engine.renderer.cachePaints - before).toBe(1);
    // Nothing left to redo: an empty drawing gives the cache's pixels back again.
    engine.undo();
    engine.setTool("pen");
    engine.startDraw({ x: 5, y: 5, pressure: 0.5 });
    engine.dropActiveStroke();
    engine.repaintNow();
    expect(screenSized()).toHaveLength(0);
  });

  test("an empty drawing holds no screen-sized cache but the picture its clear's undo puts back: the next record paints into it, a hard reset or the page going gives it back", () => {
    const { engine, port, history, preview } = engineWithCanvases(400, 300);
    const screenSized = () =>
      port.surfaces.filter((s) => s !== history && s !== preview && s.width === 400 && s.height === 300);
    engine.repaintNow();
    expect(screenSized()).toHaveLength(0);
    engine.commitAction(record("rect", [[10, 10], [90, 90]]));
    engine.repaintNow();
    const [cache] = screenSized();
    expect(cache.count("stroke")).toBeGreaterThan(0);
    engine.clearAll();
    engine.repaintNow();
    expect(screenSized()).toEqual([cache]);
    const made = port.surfaces.length;
    const before = history.count("drawImage");
    engine.commitAction(record("rect", [[20, 20], [80, 80]]));
    engine.repaintNow();
    expect(port.surfaces.length).toBe(made);
    expect(screenSized()).toEqual([cache]);
    expect(history.count("drawImage")).toBeGreaterThan(before);
    engine.clearAll();
    engine.hardReset();
    expect(screenSized()).toHaveLength(0);
    // So does the page going while a clear's picture is kept.
    engine.commitAction(record("rect", [[20, 20], [80, 80]]));
    engine.repaintNow();
    engine.clearAll();
    engine.destroy();
    expect(screenSized()).toHaveLength(0);
  });

  // A clear's snapshot is made while the drawing is off the canvas: its thumbnail is scaled down
  // from the picture the clear set aside (one copy whatever the drawing holds), and so is one of
  // the drawing on the canvas; other records (a page not shown) are painted afresh.
  test("a thumbnail is scaled from a picture of exactly its records when one is at hand, else painted", () => {
    const { engine, port } = engineWithCanvases(400, 300);
    const drawn = [record("rect", [[10, 10], [90, 90]]), record("pen", [[20, 200], [300, 220]], { lineWidth: 4 })];
    for (const r of drawn) engine.commitAction(r);
    engine.repaintNow();
    const thumbnail = (records: typeof drawn) => {
      const made = port.surfaces.length;
      expect(engine.thumbnailOf(records)).toMatch(/^data:image\/png;base64,/);
      const [small] = port.surfaces.slice(made);
      return { copies: small.count("drawImage"), painted: small.count("stroke") + small.count("strokeRect") + small.count("fill") };
    };
    const copied = { copies: 1, painted: 0 };
    expect(thumbnail(drawn)).toEqual(copied);
    expect(thumbnail(drawn.slice(0, 1))).toEqual({ copies: 0, painted: expect.any(Number) });
    expect(thumbnail(drawn.slice(0, 1)).painted).toBeGreaterThan(0);
    engine.clearAll();
    engine.repaintNow();
    expect(thumbnail(drawn)).toEqual(copied);
    expect(thumbnail([...drawn].reverse()).copies).toBe(0);
    // The taper changes how ink paints: the picture from before no longer shows these records.
    engine.setInkTaper(false);
    try {
      expect(thumbnail(drawn).copies).toBe(0);
    } finally {
      engine.setInkTaper(true);
    }
  });

  test("a change of the window's size keeps every layer's canvas, resized: none is left to the garbage collector", () => {
    // The overlay's height moves by a row around every capture; a screen-sized canvas per layer
    // each time grew the page by tens of MiB until its collector ran.
    const { engine, port, history, preview } = engineWithCanvases(400, 300);
    engine.commitAction(record("rect", [[10, 10], [90, 90]]));
    engine.setTool("highlighter");
    engine.startDraw({ x: 20, y: 200, pressure: 0.5 });
    for (let x = 21; x <= 260; x++) engine.draw({ x, y: 200 + (x % 12), pressure: 0.5 });
    port.flushFrames();
    const made = port.surfaces.length;
    const layers = port.surfaces.filter((s) => s !== history && s !== preview && s.width === 400 && s.height === 300);
    expect(layers.length).toBe(3); // the history cache, the live ink's baked part and its translucent twin
    for (const height of [301, 300, 301, 300]) {
      engine.resize({ width: 400, height, dpr: 1 });
      engine.draw({ x: 270 + height - 300, y: 220, pressure: 0.5 });
      port.flushFrames();
      expect(port.surfaces.length).toBe(made);
      for (const layer of layers) expect([layer.width, layer.height]).toEqual([400, height]);
    }
    engine.endDraw();
    engine.repaintNow();
    expect(port.surfaces.length).toBe(made);
  });

  test("a record with an attached eraser is combined within the visible bitmap only", () => {
    const { engine, port } = engineWithCanvases(400, 300, 2);
    const huge = record("pen", [[-40000, 150], [40000, 150]]);
    huge.attachedErasers = [record("eraser", [[100, 150], [120, 150]], { lineWidth: 26 })];
    engine.commitAction(huge);
    const compositor = engine.renderer.compositor.size;
    expect(compositor.width).toBe(1024);
    expect(compositor.height).toBeLessThanOrEqual(256);
    expect(port.surfaces.every((s) => s.width <= 1024)).toBe(true);
  });

  test("an oversized drag snapshot is not made; the records are painted directly", () => {
    const { engine, preview } = engineWithCanvases(400, 300, 1);
    const small = record("rect", [[0, 0], [50, 50]]);
    const huge = record("rect", [[0, 0], [MAX_SNAPSHOT_SIDE + 10, 50]]);
    for (const [a, valid] of [[small, true], [huge, false]] as const) {
      engine.commitAction(a);
      engine.renderer.setDragged([a], true);
      expect(engine.renderer.dragSnapshotValid).toBe(valid);
      const before = preview.count("stroke");
      engine.renderer.setDragOffset(5, 5);
      engine.repaintNow();
      expect(preview.count("stroke") > before).toBe(!valid);
      engine.renderer.clearDragged();
    }
  });
});

describe("capture ink layer", () => {
  /** `ink` painted at the given device box on the history canvas and on composed export surfaces. */
  function withInk(port: FakePort, history: FakeSurface, box: { x: number; y: number; w: number; h: number } | null) {
    const paint = (s: FakeSurface) => {
      if (!box) return;
      s.pixels = new Uint8ClampedArray(s.width * s.height * 4);
      for (let y = box.y; y < box.y + box.h; y++) for (let x = box.x; x < box.x + box.w; x++) s.pixels.set([9, 8, 7, 255], (y * s.width + x) * 4);
    };
    paint(history);
    const create = port.createSurface.bind(port);
    port.createSurface = (w, h, options) => {
      const s: FakeSurface = create(w, h, options);
      if (options?.willReadFrequently) paint(s);
      return s;
    };
  }

  test.each([
    ["small ink away from the corner goes out cropped, as runs", 1, { x: 50, y: 40, w: 10, h: 5 }, undefined, { runs: true, width: 14, height: 9, offsetX: 48, offsetY: 38 }],
    ["ink touching the top left goes out whole", 1, { x: 0, y: 0, w: 10, h: 5 }, undefined, { runs: true, width: 400, height: 300, offsetX: 0, offsetY: 0 }],
    ["a capped bitmap goes out whole", 4, { x: 50, y: 40, w: 10, h: 5 }, undefined, { runs: true, width: 3750, height: 2400, offsetX: 0, offsetY: 0 }],
    ["a background makes it a PNG of the crop", 1, { x: 50, y: 40, w: 10, h: 5 }, "#FFFFFF", { runs: false, width: 14, height: 9, offsetX: 48, offsetY: 38 }],
    ["ink over more than 35% goes out as PNG", 1, { x: 10, y: 10, w: 300, h: 200 }, undefined, { runs: false, width: 304, height: 204, offsetX: 8, offsetY: 8 }],
  ])("%s", (_name, dpr, box, background, expected) => {
    const size = dpr === 1 ? [400, 300] : [1250, 800];
    const { engine, port, history } = engineWithCanvases(size[0], size[1], dpr);
    engine.commitAction(record("pen", [[box.x / dpr, box.y / dpr], [(box.x + box.w) / dpr, (box.y + box.h) / dpr]]));
    engine.repaintNow();
    withInk(port, history as FakeSurface, box);
    const own = new Set(port.surfaces);
    const layer = engine.exportCaptureInkLayer(background)!;
    // A composed bitmap and the crop give their pixels back at once, not at the next collection.
    const holding = port.surfaces.filter((s) => !own.has(s) && s.width * s.height > 0);
    expect(holding.map((s) => [s.width, s.height])).toEqual([]);
    expect({ runs: layer.runsBase64 !== undefined, width: layer.width, height: layer.height, offsetX: layer.offsetX, offsetY: layer.offsetY }).toEqual(expected);
    if (layer.runsBase64) {
      // Only the ink travels: one run per inked row, whatever the box or bitmap around it.
      const bytes = Uint8Array.from(atob(layer.runsBase64), (c) => c.charCodeAt(0));
      const words = new Uint32Array(bytes.buffer, 0, 1 + 3 * box.h);
      expect(words[0]).toBe(box.h);
      expect([...words.subarray(1, 4)]).toEqual([box.y - layer.offsetY, box.x - layer.offsetX, box.w]);
      expect(bytes.length).toBe(4 * (1 + 3 * box.h) + 4 * box.w * box.h);
      expect([...bytes.subarray(-4)]).toEqual([9, 8, 7, 255]);
    } else expect(layer.pngBase64).toMatch(/^FAKE/);
  }, 60_000);

  test("a capture reads only where the records painted, and the whole bitmap when ink reaches past it", () => {
    const { engine, port, history } = engineWithCanvases(800, 600, 1);
    engine.commitAction(record("pen", [[300, 200], [320, 210]]));
    engine.repaintNow();
    const surface = history as FakeSurface;
    const cases = [
      { ink: { x: 300, y: 200, w: 20, h: 10 }, layer: [24, 14, 298, 198], whole: false },
      // Ink the records do not account for still goes out, found by reading everything.
      { ink: { x: 300, y: 200, w: 400, h: 10 }, layer: [404, 14, 298, 198], whole: true },
    ];
    for (const { ink, layer, whole } of cases) {
      withInk(port, surface, ink);
      surface.reads.length = 0;
      const got = engine.exportCaptureInkLayer()!;
      expect([got.width, got.height, got.offsetX, got.offsetY]).toEqual(layer);
      const largest = Math.max(...surface.reads.map(([, , w, h]) => w * h));
      expect(largest === 800 * 600).toBe(whole);
      if (!whole) expect(largest).toBeLessThan(800 * 600 / 8);
    }
  });

  test("a snapshot's image leaves only the page's own canvases and the drawing's cache holding pixels", () => {
    const { engine, port, history, preview } = engineWithCanvases();
    engine.commitAction(record("rect", [[10, 10], [90, 90]]));
    engine.repaintNow();
    const own = new Set(port.surfaces);
    expect(engine.exportAsDataURL("#FFFFFF")).toMatch(/^data:/);
    const holding = port.surfaces.filter((s) => !own.has(s) && s.width * s.height > 0);
    expect(holding.map((s) => [s.width, s.height])).toEqual([]);
    expect(history.width * preview.width).toBeGreaterThan(0);
  });

  test("no ink, no layer; no canvas, no image", () => {
    const { engine, port, history } = engineWithCanvases();
    withInk(port, history as FakeSurface, null);
    const surfaces = port.surfaces.length;
    expect(engine.exportCaptureInkLayer()).toBeNull();
    // An empty drawing is not composed and read to find that out.
    expect(port.surfaces.length).toBe(surfaces);
    engine.commitAction(record("rect", [[-50, -50], [-10, -10]]));
    expect(engine.exportCaptureInkLayer()).toBeNull();
    expect(testEngine().engine.exportAsDataURL()).toBeNull();
  });

  test.each([
    ["nothing visible", [], [0]],
    ["colour without alpha is not ink", [[3, 0]], [0]],
    ["a short gap stays inside the run", [[2, 1], [5, 255]], [1, 0, 2, 4]],
    ["a gap of eight ends it", [[0, 255], [9, 255]], [2, 0, 0, 1, 0, 9, 1]],
    ["a run may end the row", [[11, 7]], [1, 0, 11, 1]],
  ] as [string, number[][], number[]][])("ink runs: %s", (_name, inked, header) => {
    const data = new Uint8ClampedArray(12 * 4);
    for (const [x, alpha, red = 5] of inked) data.set([red, 6, 7, alpha], x * 4);
    const { bytes, pixels } = packInkRuns(data, 12, 1);
    expect([...new Uint32Array(bytes.buffer, 0, header.length)]).toEqual(header);
    expect(bytes.length).toBe(4 * header.length + 4 * pixels);
  });
});

test("Base64 of raw bytes is one strict text, whatever the length", () => {
  const rnd = seeded(5);
  for (const n of [0, 1, 2, 32_768, 32_769, 100_001]) {
    const bytes = Uint8Array.from({ length: n }, () => Math.floor(rnd() * 256));
    const text = bytesToBase64(bytes);
    const decoded = atob(text);
    expect(decoded.length).toBe(n);
    expect([...bytes].findIndex((b, i) => decoded.charCodeAt(i) !== b)).toBe(-1);
    expect(text.slice(0, -2)).not.toContain("=");
  }
});

test("alpha bounds find the box of visible pixels", () => {
  const data = new Uint8ClampedArray(10 * 6 * 4);
  expect(alphaBounds(data, 10, 6)).toBeUndefined();
  data[(1 * 10 + 7) * 4 + 3] = 1;
  data[(4 * 10 + 2) * 4 + 3] = 255;
  expect(alphaBounds(data, 10, 6)).toEqual({ x: 2, y: 1, width: 6, height: 4 });
});

describe("layout settling", () => {
  function settler(keys: ViewportKey[]) {
    let sample = 0;
    const sizes: ViewportKey[] = [];
    let current: ViewportKey = { width: 0, height: 0, dpr: 1 };
    const s = new LayoutSettler({
      readViewport: () => (current = keys[Math.min(sample++, keys.length - 1)]),
      nextFrame: () => Promise.resolve(),
      sizeCanvases: () => {
        sizes.push(current);
        return false;
      },
      canvasesMatch: () => true,
      redrawAll: () => {},
      watchResolution: () => {},
    });
    return { s, sizes, samples: () => sample };
  }
  const k = (width: number): ViewportKey => ({ width, height: 100, dpr: 1 });

  test("a viewport is accepted once it held still for four samples", async () => {
    const { s, sizes } = settler([k(10), k(20), k(30), k(40), k(40), k(40), k(40), k(50)]);
    await s.settle();
    expect(s.isReady).toBe(true);
    expect(sizes[0]).toEqual(k(40));
  });

  test("a zero width restarts the count, and 16 samples are the most", async () => {
    const { s, samples } = settler([k(40), k(40), k(40), k(0), k(40), k(40), k(40), k(40)]);
    await s.settle();
    expect(samples()).toBeGreaterThanOrEqual(8);
    const moving = settler(Array.from({ length: 40 }, (_, i) => k(i + 1)));
    await moving.s.settle();
    // 16 samples, then the retry's 16 (no key was accepted), plus the size reads.
    expect(moving.samples()).toBeLessThan(40);
    expect(moving.s.isReady).toBe(true);
  });

  test("the viewport seen when the overlay was hidden is not trusted at first", async () => {
    const stale = settler([k(40), k(40), k(40), k(40), k(40), k(40), k(40)]);
    stale.s.rememberStaleKey();
    await stale.s.settle();
    // Sample 0 (the stale read) and the next three are not counted.
    expect(stale.samples()).toBeGreaterThanOrEqual(8);
  });
});
