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

// Following a window: drawn over two windows, the second followed (the overlay onto its rectangle),
// drawn on while following, the window moved by (-100, +130), following stopped. The ink drawn
// before the lock keeps its place on the screen, on the followed window too; what was drawn on the
// window while following, also a record undone then redone after the move, went with the window.
describe("ink keeps its place on the screen through following a window", () => {
  const windowAt = { x: 180, y: 30 };
  const windowMove = { x: -100, y: 130 };
  const onTerminal: Stroke = ["pen", [[40, 40], [80, 90], [120, 60], [160, 110]]];
  const onWindowBefore: Stroke = ["rect", [[200, 50], [260, 120]]];
  // On the window while following, in screen pixels at the lock.
  const onWindowWhile: Stroke = ["ellipse", [[210, 150], [270, 190]]];
  const undoneThenRedone: Stroke = ["arrow", [[240, 130], [300, 140]]];

  /** Each record's box on the screen, with the overlay's corner at `origin`. */
  const screenBoxes = (p: ReturnType<typeof page>, origin: { x: number; y: number }) =>
    p.engine.model.actions.map((a) => [a.bbox!.x1 + origin.x, a.bbox!.y1 + origin.y, a.bbox!.x2 + origin.x, a.bbox!.y2 + origin.y].map(Math.round));

  it("stops with the ink drawn before the lock where it was and the ink drawn while following moved with the window", () => {
    const live = page();
    drawStroke(live.engine, ...onTerminal);
    drawStroke(live.engine, ...onWindowBefore);
    const before = screenBoxes(live, { x: 0, y: 0 });

    // Locked: the overlay moves onto the window.
    live.controller.followEvent("scorvel:follow-locked", { active: true, picking: false, hwnd: 7, x: 180, y: 30, w: 400, h: 300 });
    live.controller.originMoved({ dx: -windowAt.x, dy: -windowAt.y });
    expect(screenBoxes(live, windowAt)).toEqual(before);
    drawStroke(live.engine, ...moved(onWindowWhile, -windowAt.x, -windowAt.y));
    drawStroke(live.engine, ...moved(undoneThenRedone, -windowAt.x, -windowAt.y));
    live.engine.undo();
    const drawnWhile = screenBoxes(live, windowAt)[2];

    // The window moves; the overlay with it.
    const movedTo = { x: windowAt.x + windowMove.x, y: windowAt.y + windowMove.y };
    live.controller.originMoved({ dx: windowAt.x - movedTo.x, dy: windowAt.y - movedTo.y, withFollowedWindow: true });
    live.engine.redo();
    const whileMoved = screenBoxes(live, movedTo);
    expect(whileMoved.slice(0, 2)).toEqual(before);
    expect(whileMoved[2]).toEqual([drawnWhile[0] + windowMove.x, drawnWhile[1] + windowMove.y, drawnWhile[2] + windowMove.x, drawnWhile[3] + windowMove.y]);

    // Stopped: the overlay goes back over the monitor.
    live.controller.originMoved({ dx: movedTo.x, dy: movedTo.y });
    live.controller.followEvent("scorvel:follow-stopped");
    expect(screenBoxes(live, { x: 0, y: 0 })).toEqual(whileMoved);

    // On the screen: the same pixels as a page that had the ink drawn where it now stands.
    const reference = page();
    drawStroke(reference.engine, ...onTerminal);
    drawStroke(reference.engine, ...onWindowBefore);
    drawStroke(reference.engine, ...moved(onWindowWhile, windowMove.x, windowMove.y));
    drawStroke(reference.engine, ...moved(undoneThenRedone, windowMove.x, windowMove.y));
    expect(differing(live.shown(), reference.shown())).toBe(0);

    // Following over: a later move of the overlay takes every record alike.
    live.controller.originMoved({ dx: 10, dy: 0, withFollowedWindow: true });
    expect(screenBoxes(live, { x: -10, y: 0 })).toEqual(whileMoved);
  }, SLOW_MACHINE);
});
