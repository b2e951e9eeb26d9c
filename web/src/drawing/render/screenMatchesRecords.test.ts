import { describe, expect, onTestFinished, test } from "vitest";
import { DrawingEngine } from "../engine/engine";
import type { DrawingAction } from "../model/types";
import type { ToolId } from "../tables/tools";
import { RasterPort, ViewScreen, type RasterSurface } from "../testing/rasterPort";

// The screen of the overlay (a transparent view without compositing keeps what it showed unless
// the page asks for a fresh store) must show, once a stroke ends, is straightened, undone or
// redone, exactly what painting the records from scratch shows. Exact pixels: the live ink's
// tails to the pointer and its chunks differ from the committed stroke at every sharp turn.
const W = 240;
const H = 180;

function page() {
  const port = new RasterPort(true);
  let resets = 0;
  const engine = new DrawingEngine({ port, onAlphaLowered: () => resets++ });
  const history = port.createSurface(0, 0);
  const preview = port.createSurface(0, 0);
  engine.attachSurfaces(history, preview);
  engine.resize({ width: W, height: H, dpr: 1 });
  const screen = new ViewScreen(history, preview);
  let seen = -1;
  /** The view takes what the page painted (the reset a frame asked for comes after it). */
  const show = () => {
    screen.update(resets !== seen);
    seen = resets;
  };
  engine.repaintNow();
  show();
  return { engine, port, screen, show, history, preview, resets: () => resets };
}

/** What the canvases show when a new page paints copies of `records` from scratch. */
function fromScratch(records: readonly DrawingAction[]): Uint32Array {
  const { engine, screen } = page();
  for (const r of structuredClone(records)) engine.commitAction(r);
  engine.repaintNow();
  return screen.composed();
}

function expectSame(actual: Uint32Array, expected: Uint32Array, what: string) {
  let differ = 0;
  let first = -1;
  actual.forEach((v, i) => {
    if (v !== expected[i]) {
      differ++;
      if (first < 0) first = i;
    }
  });
  expect(differ, `${what}: ${differ} pixels differ, the first at (${first % W}, ${Math.floor(first / W)})`).toBe(0);
}

type P = [number, number];

/** Points every `step` px along the legs of `path`, at 16 ms a point (a hand's pace at step 16). */
function pace(path: P[], step: number): { x: number; y: number; t: number }[] {
  const out = [{ x: path[0][0], y: path[0][1], t: 0 }];
  for (let i = 1; i < path.length; i++) {
    const [ax, ay] = path[i - 1];
    const [bx, by] = path[i];
    const n = Math.max(1, Math.round(Math.hypot(bx - ax, by - ay) / step));
    for (let k = 1; k <= n; k++) out.push({ x: ax + ((bx - ax) * k) / n, y: ay + ((by - ay) * k) / n, t: out.length * 16 });
  }
  return out;
}

/** Draws through the live path as the overlay does: each event inks, each frame repaints. */
function write(p: ReturnType<typeof page>, tool: ToolId, points: { x: number; y: number; t: number }[]) {
  const { engine, show } = p;
  engine.setTool(tool);
  engine.startDraw({ x: points[0].x, y: points[0].y, pressure: 0.5, timeStamp: 0 }, "mouse");
  show();
  engine.repaintNow();
  show();
  for (const q of points.slice(1)) {
    engine.draw({ x: q.x, y: q.y, pressure: 0.5, timeStamp: q.t });
    show();
    engine.repaintNow();
    show();
  }
  engine.endDraw();
  show();
}

const M: P[] = [[20, 160], [55, 25], [90, 130], [125, 25], [160, 160]];
const TICK: P[] = [[170, 110], [190, 150], [232, 20]];
const ZIGZAG: P[] = [[10, 60], [220, 80], [15, 110], [225, 140], [20, 170]];

describe("the screen shows the records, whatever the live ink painted", () => {
  test.each<[string, ToolId, P[], number]>([
    ["an M at a hand's pace", "pen", M, 16],
    ["a tick at a hand's pace", "pen", TICK, 16],
    ["a long zigzag, baked in chunks", "pen", ZIGZAG, 3],
    ["a highlighter zigzag", "highlighter", ZIGZAG, 5],
    ["a dot", "pen", [[100, 100]], 16],
  ])("%s: after its end, an undo and a redo", (_name, tool, path, step) => {
    const p = page();
    write(p, "pen", pace([[30, 15], [200, 40]], 16));
    write(p, tool, pace(path, step));
    expectSame(p.screen.pixels, fromScratch(p.engine.model.actions), "after the stroke");
    p.engine.undo();
    p.show();
    expectSame(p.screen.pixels, fromScratch(p.engine.model.actions), "after the undo");
    p.engine.redo();
    p.show();
    expectSame(p.screen.pixels, fromScratch(p.engine.model.actions), "after the redo");
  }, 60_000);

  test("an undo of the newest stroke puts back what lay beneath it, again after a redo, and not once the drawing was painted anew", () => {
    const p = page();
    write(p, "pen", pace([[30, 15], [200, 40]], 16));
    write(p, "pen", pace(M, 16));
    try {
      for (const step of ["undo", "redo", "undo", "redo", "taper off", "undo"] as const) {
        if (step === "undo") p.engine.undo();
        else if (step === "redo") p.engine.redo();
        else p.engine.setInkTaper(false);
        p.show();
        expectSame(p.screen.pixels, fromScratch(p.engine.model.actions), `after ${step}`);
      }
    } finally {
      p.engine.setInkTaper(true);
    }
  }, 60_000);

  test("a redo shows its stroke in the frame of the key, over other ink, before and after the renewal that follows", () => {
    const p = page();
    write(p, "pen", pace([[30, 15], [200, 40]], 16));
    write(p, "pen", pace(ZIGZAG, 16));
    p.engine.undo();
    p.show();
    p.engine.redo();
    p.show();
    expectSame(p.screen.pixels, fromScratch(p.engine.model.actions), "the redo's frame");
    for (let frame = 0; frame < 2; frame++) {
      p.port.flushFrames();
      p.port.advance(0);
    }
    p.show();
    expectSame(p.screen.pixels, fromScratch(p.engine.model.actions), "after the renewal");
  }, 60_000);

  // A clear's undo into the empty canvas it left puts the cleared picture back in one copy: no
  // record painted again, no fresh store (the ink only comes back). Whatever painted anew since
  // (new ink, a new taper) makes the undo repaint from the records instead.
  test.each<[string, ("clear" | "undo" | "redo" | "stroke" | "taper off")[], boolean]>([
    ["undo", ["clear", "undo"], true],
    ["undo, redo, undo", ["clear", "undo", "redo", "undo"], true],
    ["a stroke drawn and undone before the undo", ["clear", "stroke", "undo", "undo"], false],
    ["the taper turned off before the undo", ["clear", "taper off", "undo"], false],
  ])("a clear's undo shows the records as painted anew: %s", (_name, steps, copied) => {
    const p = page();
    onTestFinished(() => void p.engine.setInkTaper(true));
    write(p, "pen", pace([[30, 15], [200, 40]], 16));
    write(p, "highlighter", pace(ZIGZAG, 5));
    write(p, "pen", pace(M, 16));
    for (const [i, step] of steps.entries()) {
      const last = i === steps.length - 1;
      const painted = p.engine.renderer.cachePaints;
      const resets = p.resets();
      if (step === "clear") p.engine.clearAll();
      else if (step === "undo") p.engine.undo();
      else if (step === "redo") p.engine.redo();
      else if (step === "stroke") write(p, "pen", pace(TICK, 16));
      else p.engine.setInkTaper(false);
      p.show();
      expectSame(p.screen.pixels, fromScratch(p.engine.model.actions), `after ${step} (step ${i + 1})`);
      if (last) {
        expect(p.engine.model.actions).toHaveLength(3);
        expect(p.engine.renderer.cachePaints - painted, "records painted by the undo").toBe(copied ? 0 : 3);
        if (copied) expect(p.resets(), "a fresh store asked for").toBe(resets);
      }
    }
    p.port.flushFrames();
    p.port.advance(0);
    p.show();
    expectSame(p.screen.pixels, fromScratch(p.engine.model.actions), "after the frames that follow");
  }, 60_000);

  test("a stroke held still becomes a straight line, its wavy ink leaves the screen and its end follows the pointer", () => {
    const p = page();
    const wavy = pace([[20, 90], [220, 90]], 8).map((q, i) => ({ ...q, y: q.y + (i % 2 ? 3 : -3) }));
    const { engine, port, show, screen } = p;
    engine.setTool("pen");
    engine.startDraw({ x: wavy[0].x, y: wavy[0].y, pressure: 0.5, timeStamp: 0 }, "mouse");
    for (const q of wavy.slice(1)) {
      engine.draw({ x: q.x, y: q.y, pressure: 0.5, timeStamp: q.t });
      show();
      engine.repaintNow();
      show();
    }
    port.advance(500);
    show();
    expect(engine.activeStroke?.lockedLine).toBe(true);
    expectSame(screen.pixels, screen.composed(), "straightened, still held");
    // Held on, the line's end follows the pointer as the line tool's does.
    for (const [x, y] of [[200, 150], [230, 40]]) {
      engine.draw({ x, y, pressure: 0.5, timeStamp: 2000 });
      show();
      engine.repaintNow();
      show();
      expect(p.preview.pixels[y * W + x], `the line's end at (${x}, ${y})`).not.toBe(0);
      expectSame(screen.pixels, screen.composed(), `the line's end moved to (${x}, ${y})`);
    }
    engine.endDraw();
    show();
    expectSame(screen.pixels, fromScratch(engine.model.actions), "after the straight line's end");
  }, 60_000);
});

describe("ink is drawn in the input handler, before the frame", () => {
  const inked = (s: RasterSurface, x: number, y: number) => s.pixels[Math.round(y) * s.width + Math.round(x)] !== 0;

  test("the press's dot and each move's segment show on the preview at once; the frame keeps the canvases as a whole repaint", () => {
    const p = page();
    const { engine, preview } = p;
    engine.setTool("pen");
    engine.startDraw({ x: 40, y: 40, pressure: 0.5, timeStamp: 0 }, "mouse");
    expect(inked(preview, 40, 40)).toBe(true);
    engine.draw({ x: 70, y: 52, pressure: 0.5, timeStamp: 16 });
    engine.draw({ x: 100, y: 40, pressure: 0.5, timeStamp: 32 });
    for (const [x, y] of [[55, 46], [70, 52], [85, 46], [100, 40]]) expect(inked(preview, x, y), `(${x}, ${y})`).toBe(true);
    // The frame clears what the handlers drew and paints the stroke's ink as a page painting
    // everything anew does.
    engine.repaintNow();
    const whole = page();
    whole.engine.setTool("pen");
    whole.engine.startDraw({ x: 40, y: 40, pressure: 0.5, timeStamp: 0 }, "mouse");
    whole.engine.draw({ x: 70, y: 52, pressure: 0.5, timeStamp: 16 });
    whole.engine.draw({ x: 100, y: 40, pressure: 0.5, timeStamp: 32 });
    whole.engine.renderer.boxes = false;
    whole.engine.repaintNow();
    expectSame(preview.pixels, whole.preview.pixels, "the preview after the frame");
  });

  test.each([
    ["taper on", true],
    ["taper off", false],
  ])("a press draws its dot alone: no frame repaints until the stroke grows or ends (%s)", (_name, taper) => {
    // A second drawing of the view right after the press held the host's next pointer events,
    // and a drag's first move with them, back by a display frame.
    const { engine, port, preview } = page();
    engine.setInkTaper(taper);
    onTestFinished(() => void engine.setInkTaper(true));
    engine.setTool("pen");
    engine.renderer.lastRepaint = {};
    engine.startDraw({ x: 40, y: 40, pressure: 0.5, timeStamp: 0 }, "mouse");
    const dot = Uint32Array.from(preview.pixels);
    expect(inked(preview, 40, 40)).toBe(true);
    port.flushFrames();
    port.flushFrames();
    expect(engine.renderer.lastRepaint.preview).toBeUndefined();
    expectSame(preview.pixels, dot, "the frames after the press");
    // The stroke's pass, whenever it comes, paints that very dot: nothing changes size on the screen.
    engine.repaintNow();
    expect(engine.renderer.lastRepaint.preview).toBeDefined();
    expectSame(preview.pixels, dot, "the stroke's pass");
    // The first move's frame carries the pass.
    engine.renderer.lastRepaint = {};
    engine.draw({ x: 70, y: 52, pressure: 0.5, timeStamp: 16 });
    port.flushFrames();
    expect(engine.renderer.lastRepaint.preview).toBeDefined();
    engine.endDraw();
  });

  test("a shape's press, without ink of the handler's, paints in the first frame", () => {
    const { engine, port } = page();
    engine.setTool("rect");
    engine.renderer.lastRepaint = {};
    engine.startDraw({ x: 60, y: 60 });
    port.flushFrames();
    expect(engine.renderer.lastRepaint.preview).toBeDefined();
  });
});
