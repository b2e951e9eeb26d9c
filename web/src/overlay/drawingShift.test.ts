import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installMockBridge, type MockBridge } from "../bridge/mock";
import { DrawingEditor } from "../drawing/edit/editor";
import { DrawingEngine } from "../drawing/engine/engine";
import { drawStroke } from "../drawing/testing/engine";
import { RasterPort, type RasterSurface } from "../drawing/testing/rasterPort";
import type { ToolId } from "../drawing";
import { OverlayController } from "./overlayController";

let mock: MockBridge;
beforeEach(() => {
  mock = installMockBridge({
    handlers: { save_snapshot: () => null, set_whiteboard_mode: () => null, append_diagnostic_event: () => null },
  });
});
afterEach(() => mock.uninstall());

// An overlay page whose canvases keep pixels.
function page() {
  const port = new RasterPort();
  const engine = new DrawingEngine({ port });
  const editor = new DrawingEditor(engine);
  const history = port.createSurface(0, 0);
  const preview = port.createSurface(0, 0);
  engine.attachSurfaces(history, preview);
  engine.resize({ width: 400, height: 300, dpr: 1 });
  engine.repaintNow();
  const controller = new OverlayController(engine);
  controller.modeChanged("drawing");
  // Both canvases' pixels, one after the other.
  const shown = (): Uint32Array => {
    engine.repaintNow();
    const a = history.pixels;
    const b = (preview as RasterSurface).pixels;
    const both = new Uint32Array(a.length + b.length);
    both.set(a);
    both.set(b, a.length);
    return both;
  };
  return { engine, editor, controller, shown };
}

// Pixel-keeping canvases are slow to paint on a loaded machine.
const SLOW_MACHINE = 30_000;

type Stroke = [ToolId, [number, number][]];
const STROKES: Stroke[] = [
  ["pen", [[40, 40], [80, 90], [120, 60], [160, 110]]],
  ["rect", [[200, 50], [260, 120]]],
  ["arrow", [[60, 200], [180, 160]]],
  ["highlighter", [[220, 220], [300, 240], [340, 200]]],
];
/** How many pixels differ (a length mismatch counts whole). */
function differing(a: Uint32Array, b: Uint32Array): number {
  if (a.length !== b.length) return Math.max(a.length, b.length);
  let n = 0;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) n++;
  return n;
}
const moved = ([tool, points]: Stroke, dx: number, dy: number): Stroke => [tool, points.map(([x, y]) => [x + dx, y + dy])];

// The overlay moved on the screen by (-dx, -dy): what the canvas then shows, and shows after the
// edits that follow, is what a page shows that had the same drawing made (dx, dy) further.
describe("the drawing keeps its place on the screen when the overlay moves", () => {
  const dx = -30;
  const dy = 25;
  type Step = (p: ReturnType<typeof page>) => void;
  it.each<[string, Step, Step]>([
    ["the strokes as they stand", () => {}, () => {}],
    ["undo and redo after the move", (p) => p.engine.undo(), (p) => {
      p.engine.undo();
      p.engine.redo();
    }],
    ["redo of what was undone before the move", (p) => {
      p.engine.undo();
      p.engine.undo();
    }, (p) => p.engine.redo()],
    ["undo of a record moved by a drag before", (p) => {
      p.editor.selection.beginDrag(p.engine.model.actions[0]);
      p.editor.selection.updateDragOffset(30, 20);
      p.editor.selection.endDrag();
    }, (p) => p.engine.undo()],
  ])("%s", (_, before, after) => {
    const live = page();
    const reference = page();
    for (const stroke of STROKES) drawStroke(live.engine, ...stroke);
    for (const stroke of STROKES) drawStroke(reference.engine, ...moved(stroke, dx, dy));
    // The edits before the move: relative ones, the same on both.
    before(live);
    before(reference);
    const unmoved = live.shown();
    live.controller.originMoved({ dx, dy });
    expect(differing(live.shown(), unmoved)).toBeGreaterThan(0);
    after(live);
    after(reference);
    expect(differing(live.shown(), reference.shown())).toBe(0);
  }, SLOW_MACHINE);

  it("moves the pages not shown, and ignores a payload without a move", () => {
    const live = page();
    const reference = page();
    drawStroke(live.engine, ...STROKES[0]);
    drawStroke(reference.engine, ...moved(STROKES[0], dx, dy));
    live.controller.newPage();
    reference.controller.newPage();
    drawStroke(live.engine, ...STROKES[1]);
    drawStroke(reference.engine, ...moved(STROKES[1], dx, dy));
    for (const bad of [null, {}, { dx: "3", dy: 1 }, { dx: Number.NaN, dy: 0 }]) live.controller.originMoved(bad);
    live.controller.originMoved({ dx, dy });
    expect(differing(live.shown(), reference.shown())).toBe(0);
    live.controller.switchPage(0);
    reference.controller.switchPage(0);
    expect(differing(live.shown(), reference.shown())).toBe(0);
  }, SLOW_MACHINE);
});
