import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installMockBridge, type MockBridge } from "../bridge/mock";
import { requestViewReset } from "../bridge/viewport";
import { THUMBNAIL_WIDTH } from "../drawing/render/exportImage";
import { DrawingEngine } from "../drawing/engine/engine";
import { drawStroke, testEngine } from "../drawing/testing/engine";
import { FakePort } from "../drawing/testing/fakePort";
import { RasterPort, type RasterSurface } from "../drawing/testing/rasterPort";
import { record } from "../drawing/testing/records";
import { SelectionTool } from "../drawing/selection/selection";
import { steppedPreset } from "./lineWidths";
import { OverlayController, overlaySettingsFrom } from "./overlayController";
import { EditingController } from "./editing/editingController";
import { PointerInput } from "./pointerInput";
import { fixedPopupEnv } from "./testing/popupEnv";
import { pendingWorkDone } from "../page/testing/pendingWork";

let mock: MockBridge;

beforeEach(() => {
  mock = installMockBridge({
    handlers: {
      save_line_widths: () => null,
      save_snapshot: () => null,
      set_whiteboard_mode: () => null,
      append_diagnostic_event: () => null,
    },
  });
});

afterEach(async () => {
  vi.useRealTimers();
  // A press raises the toolbar after its first frame: let that end while the bridge is still in
  // place, so that nothing answers or logs once the file's tests are over.
  await pendingWorkDone();
  mock.uninstall();
});

function overlay(general: Record<string, unknown> = {}) {
  const { engine } = testEngine();
  const controller = new OverlayController(engine);
  controller.settings = overlaySettingsFrom(general);
  const input = new PointerInput(engine, controller);
  return { engine, controller, input };
}

/** The editing tools on the overlay, with a pop-up that needs no window. */
function editingOn(engine: DrawingEngine, controller: OverlayController, input: PointerInput): EditingController {
  return new EditingController(engine, controller, input, fixedPopupEnv(input));
}

const wheel = (deltaY: number, ctrlKey = true) =>
  ({ deltaY, ctrlKey, preventDefault: () => {} }) as unknown as WheelEvent;

const argsOf = (cmd: string) => mock.callsOf(cmd).map((c) => c.args);
const journalled = () => mock.callsOf("append_diagnostic_event").map((c) => (c.args.event as { message: string }).message);

describe("Ctrl+wheel width presets", () => {
  it.each([
    [3.25, 1, 4.22],
    [3.25, -1, 2.51],
    [3.0, 1, 4.22], // between presets: counts from 3.25, the first that is not smaller
    [3.0, -1, 2.51],
    [1.15, -1, 1.15],
    [9.2, 1, 9.2],
    [50, -1, 7.09],
  ] as const)("from %s one notch %s gives %s", (width, direction, expected) => {
    expect(steppedPreset(width, direction)).toBe(expected);
  });

  it("saves once, 250 ms after five quick turns, in exact hundredths", () => {
    vi.useFakeTimers();
    const { engine, controller, input } = overlay();
    engine.setLineWidths({ stroke: 325, highlighter: 251, eraser: 920, text: 920 });
    controller.modeChanged("drawing");
    for (let i = 0; i < 5; i++) {
      if (i > 0) vi.advanceTimersByTime(50);
      input.wheel(wheel(100));
    }
    expect(engine.getState().lineWidth).toBe(1.15);
    expect(argsOf("save_line_widths")).toEqual([]);
    vi.advanceTimersByTime(249);
    expect(argsOf("save_line_widths")).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(argsOf("save_line_widths")).toEqual([{ lineWidths: { stroke: 115, highlighter: 251, eraser: 920, text: 920 } }]);
    vi.runAllTimers();
    expect(argsOf("save_line_widths")).toHaveLength(1);
  });

  it("ignores the wheel without Ctrl or outside drawing mode, and sends a pending save on leaving", () => {
    vi.useFakeTimers();
    const { engine, controller, input } = overlay({ preserveDrawings: true });
    input.wheel(wheel(-100));
    controller.modeChanged("drawing");
    input.wheel(wheel(-100, false));
    expect(engine.getState().lineWidth).toBe(3.25);
    input.wheel(wheel(-100));
    controller.modeChanged("hidden");
    expect(argsOf("save_line_widths")).toEqual([{ lineWidths: { stroke: 422, highlighter: 325, eraser: 325, text: 325 } }]);
    vi.runAllTimers();
    expect(argsOf("save_line_widths")).toHaveLength(1);
  });
});

describe("modifier tools", () => {
  it("draws a rectangle with Ctrl held and returns to the pen; auto revert turns a shape tool into the pen", async () => {
    const { engine, controller, input } = overlay({ autoRevertToPen: true });
    mock.handle("raise_toolbar", () => null);
    controller.modeChanged("drawing");
    const press = (x: number, y: number, ctrlKey: boolean) =>
      ({ button: 0, clientX: x, clientY: y, pressure: 0.5, pointerType: "mouse", pointerId: 1, ctrlKey, shiftKey: false, altKey: false, currentTarget: null, timeStamp: 1 }) as unknown as PointerEvent;
    const release = (x: number, y: number) =>
      ({ type: "pointerup", button: 0, clientX: x, clientY: y, pressure: 0, pointerId: 1, altKey: false, timeStamp: 2 }) as unknown as PointerEvent;

    await input.down(press(10, 10, true));
    input.move({ ...release(60, 40), type: "pointermove", buttons: 1, pressure: 0.5, pointerType: "mouse" } as unknown as PointerEvent);
    input.up(release(60, 40));
    expect(engine.model.actions.map((a) => a.tool)).toEqual(["rect"]);
    expect(engine.tool).toBe("pen");

    engine.setTool("ellipse");
    await input.down(press(10, 10, false));
    input.up(release(50, 50));
    expect(engine.model.actions.map((a) => a.tool)).toEqual(["rect", "ellipse"]);
    expect(engine.tool).toBe("pen");
  });
});

describe("a capture started in the middle of a stroke", () => {
  it("ends the stroke and lets go of the pointer, so the capture hears it while the button stays down", async () => {
    const { engine, controller, input } = overlay();
    mock.handle("raise_toolbar", () => null);
    mock.handle("submit_capture_ink", () => null);
    controller.modeChanged("drawing");
    const held = new Set<number>();
    const canvas = {
      setPointerCapture: (id: number) => held.add(id),
      hasPointerCapture: (id: number) => held.has(id),
      releasePointerCapture: (id: number) => held.delete(id),
    };
    const event = (type: string, x: number, buttons: number) =>
      ({ type, button: type === "pointermove" ? -1 : 0, buttons, clientX: x, clientY: 10, pressure: 0.5, pointerType: "mouse", pointerId: 1, ctrlKey: false, shiftKey: false, altKey: false, currentTarget: canvas, timeStamp: x }) as unknown as PointerEvent;

    await input.down(event("pointerdown", 10, 1));
    input.move(event("pointermove", 40, 1));
    expect(held.has(1)).toBe(true);
    await controller.captureHandoff(3);
    expect(engine.activeStroke).toBeNull();
    expect(engine.model.actions).toHaveLength(1);
    expect(held.has(1)).toBe(false);
    // The release over the capture's layer, once it has ended, draws nothing more.
    input.up(event("pointerup", 60, 0));
    expect(engine.model.actions).toHaveLength(1);
  });
});

describe("toolbar raise on a press", () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    // the toolbar's visibility the page knows (none: not applied yet) → raises
    ["not known yet", null, 1],
    ["pinned", "always", 1],
    ["at Space, its pop-up closed by the press", "space", 0],
  ] as const)("the toolbar %s: raised a whole display frame after the press's first frame, never in its handler, only while it may show", async (_, visibility, raises) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "requestAnimationFrame"] });
    const { engine, controller, input } = overlay();
    mock.handle("raise_toolbar", () => null);
    mock.handle("set_toolbar_visible", () => null);
    mock.handle("set_toolbar_popup", () => null);
    const editing = editingOn(engine, controller, input);
    controller.modeChanged("drawing");
    if (visibility) editing.applyGeneral({ toolbarVisibility: visibility });
    await vi.advanceTimersByTimeAsync(100);
    const before = argsOf("raise_toolbar").length;
    await input.down({ button: 0, clientX: 10, clientY: 10, pressure: 0.5, pointerType: "mouse", pointerId: 1, ctrlKey: false, shiftKey: false, altKey: false, currentTarget: null, timeStamp: 1 } as unknown as PointerEvent);
    expect(engine.activeStroke).not.toBeNull();
    await Promise.resolve();
    expect(argsOf("raise_toolbar")).toHaveLength(before);
    // The first frame shows the press's ink; the windows are restacked only once it is on the screen.
    await vi.advanceTimersByTimeAsync(33);
    expect(argsOf("raise_toolbar")).toHaveLength(before);
    await vi.advanceTimersByTimeAsync(100);
    expect(argsOf("raise_toolbar")).toHaveLength(before + raises);
  });
});

describe("snapshots on hiding", () => {
  it.each([
    ["keep drawings off", {}, 1],
    ["keep drawings on", { preserveDrawings: true }, 0],
  ])("hiding with %s: the autosave snapshots kept", async (_, general, kept) => {
    const { engine, controller } = overlay(general);
    controller.modeChanged("drawing");
    drawStroke(engine, "pen", [[5, 5], [80, 80]]);
    controller.modeChanged("hidden");
    await controller.flushSnapshots();
    expect(argsOf("save_snapshot")).toEqual(kept ? [expect.objectContaining({ strokes: 1, autosave: true })] : []);
    // An empty canvas keeps nothing.
    controller.modeChanged("drawing");
    engine.hardReset();
    controller.modeChanged("hidden");
    await controller.flushSnapshots();
    expect(argsOf("save_snapshot")).toHaveLength(kept);
  });

  it("a new session's reset keeps the drawing it empties", async () => {
    const { engine, controller } = overlay({ preserveDrawings: true });
    controller.modeChanged("drawing");
    drawStroke(engine, "pen", [[5, 5], [80, 80]]);
    controller.modeChanged("preserved");
    controller.clearDrawingEvent(null);
    await controller.flushSnapshots();
    expect(argsOf("save_snapshot")).toEqual([expect.objectContaining({ strokes: 1, autosave: true })]);
    expect(engine.model.actions).toHaveLength(0);
  });

  it("a restored snapshot is not kept again until it changes", async () => {
    const { engine, controller } = overlay();
    controller.modeChanged("drawing");
    controller.restoreSnapshot({ data: JSON.stringify([{ tool: "pen", color: "#FF0000", lineWidth: 3, opacity: 1, points: [{ x: 1, y: 1 }, { x: 30, y: 30 }] }]) });
    controller.modeChanged("hidden");
    await controller.flushSnapshots();
    expect(argsOf("save_snapshot")).toEqual([]);
    controller.restoreSnapshot({ data: JSON.stringify([{ tool: "pen", color: "#FF0000", lineWidth: 3, opacity: 1, points: [{ x: 1, y: 1 }, { x: 30, y: 30 }] }]) });
    controller.modeChanged("drawing");
    drawStroke(engine, "pen", [[5, 5], [80, 80]]);
    controller.clearWithSnapshot("toolbar");
    await controller.flushSnapshots();
    expect(argsOf("save_snapshot")).toEqual([expect.objectContaining({ strokes: 2, autosave: true })]);
  });
});

describe("a clear shows first; its snapshot follows from the records it kept", () => {
  /** An overlay on a full-screen page whose canvases are there, holding two strokes. */
  async function drawnOverlay(general: Record<string, unknown> = {}) {
    // As the page's engine: every frame that lowered alpha asks the host for a fresh store.
    const port = new FakePort();
    const engine = new DrawingEngine({ port, onAlphaLowered: () => requestViewReset() });
    const controller = new OverlayController(engine);
    controller.settings = overlaySettingsFrom(general);
    engine.attachSurfaces(port.createSurface(0, 0), port.createSurface(0, 0));
    engine.resize({ width: 1920, height: 1080, dpr: 1 });
    controller.modeChanged("drawing");
    drawStroke(engine, "pen", [[5, 5], [80, 80]]);
    drawStroke(engine, "pen", [[500, 300], [900, 700]]);
    // Whatever renewal the drawing asked for has shown.
    window.dispatchEvent(new Event("resize"));
    await new Promise((resolve) => setTimeout(resolve, 0));
    return { engine, controller, port };
  }
  const saves = () => argsOf("save_snapshot").map((a) => [a.strokes, a.autosave]);

  it("the canvas is empty and undoable at once; after the view's renewal the snapshot goes out with a small thumbnail", async () => {
    const { engine, controller, port } = await drawnOverlay();
    const surfaces = port.surfaces.length;
    controller.clearWithSnapshot("toolbar");
    expect(engine.model.actions).toHaveLength(0);
    expect(engine.getState().canUndo).toBe(true);
    expect(saves()).toEqual([]);
    // Tasks that run before the renewal has shown (the clear's frame among them) find no snapshot
    // work in their way.
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(saves()).toEqual([]);
    // The host's fresh store reaches the page as a resize; the snapshot is made after that frame.
    window.dispatchEvent(new Event("resize"));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(saves()).toEqual([[2, true]]);
    expect(String(argsOf("save_snapshot")[0].data)).toContain('"x":900');
    // Painted from the records into a small picture: no screen-sized one is made and encoded.
    expect(argsOf("save_snapshot")[0].thumb).toBe(`data:image/png;base64,FAKE${THUMBNAIL_WIDTH}x${(THUMBNAIL_WIDTH * 9) / 16}`);
    expect(port.surfaces.length - surfaces).toBe(1);
  });

  it.each([
    ["a quit", async (c: OverlayController) => void (await c.keepDrawingForQuit()), [[2, true]]],
    [
      "a second clear",
      async (c: OverlayController, e: DrawingEngine) => {
        drawStroke(e, "pen", [[40, 40], [60, 90]]);
        c.clearWithSnapshot("toolbar");
        await c.keepDrawingForQuit();
      },
      [[2, true], [1, true]],
    ],
    ["a leave with keep drawings off", async (c: OverlayController) => {
      c.modeChanged("hidden");
      await c.keepDrawingForQuit();
    }, [[2, true]]],
  ] as const)("%s before the snapshot is made still writes it, in order", async (_, then, expected) => {
    const { engine, controller } = await drawnOverlay();
    mock.handle("save_snapshot", () => ({ saved: true }));
    controller.clearWithSnapshot("toolbar");
    await then(controller, engine);
    expect(saves()).toEqual(expected);
  });

  // The undo's frame comes first; the snapshot is written after it, or before input that could
  // edit the records back in the drawing (a press, a key, the drawing moved with the window).
  it.each([
    ["the undo's frame", async () => void (await new Promise((resolve) => setTimeout(resolve, 150)))],
    ["a press or a key", async (c: OverlayController) => c.flushSnapshotsOfShownRecords()],
    ["the overlay moved", async (c: OverlayController) => c.originMoved({ dx: 1000, dy: 0 })],
  ] as const)("an undo of the clear before its snapshot is made writes it after %s, as the clear took it", async (_, then) => {
    const { engine, controller } = await drawnOverlay();
    controller.clearWithSnapshot("toolbar");
    engine.undo();
    expect(engine.model.actions).toHaveLength(2);
    expect(saves()).toEqual([]);
    await then(controller);
    expect(saves()).toEqual([[2, true]]);
    engine.model.actions[1].points[0].x = 1234;
    const data = String(argsOf("save_snapshot")[0].data);
    expect(data).toContain('"x":900');
    expect(data).not.toContain("1234");
    expect(data).not.toContain('"x":1900');
  });
});

describe("the toolbar's state", () => {
  it("follows an undo once the overlay's renewal has shown, not from the key's handler", async () => {
    // The page's engine asks for a reset for every frame that lowered alpha.
    const port = new FakePort();
    const engine = new DrawingEngine({ port, onAlphaLowered: () => requestViewReset() });
    engine.attachSurfaces(port.createSurface(0, 0), port.createSurface(0, 0));
    engine.resize({ width: 400, height: 300, dpr: 1 });
    const controller = new OverlayController(engine);
    controller.modeChanged("drawing");
    drawStroke(engine, "pen", [[5, 5], [80, 80]]);
    window.dispatchEvent(new Event("resize"));
    await new Promise((resolve) => setTimeout(resolve, 0));
    const states = () => mock.callsOf("plugin:event|emit").filter((c) => c.args.event === "overlay-state-sync").map((c) => c.args.payload as { canUndo: boolean });
    const before = states().length;
    engine.undo();
    controller.syncState();
    expect(states()).toHaveLength(before);
    window.dispatchEvent(new Event("resize"));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(states().slice(before)).toEqual([expect.objectContaining({ canUndo: false, canRedo: true })]);
  });
});

describe("the toolbar's state after a key", () => {
  it("waits for the overlay's next frame: a redo's ink shows without the toolbar's render ahead of it", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "requestAnimationFrame"] });
    const { engine, controller } = overlay();
    controller.modeChanged("drawing");
    drawStroke(engine, "pen", [[5, 5], [80, 80]]);
    engine.undo();
    controller.syncState();
    await vi.advanceTimersByTimeAsync(300);
    const states = () => mock.callsOf("plugin:event|emit").filter((c) => c.args.event === "overlay-state-sync").map((c) => c.args.payload as { canUndo: boolean });
    const before = states().length;
    engine.redo();
    controller.syncStateAfterFrame();
    controller.syncStateAfterFrame();
    expect(states()).toHaveLength(before);
    await vi.advanceTimersByTimeAsync(40);
    expect(states().slice(before)).toEqual([expect.objectContaining({ canUndo: true, canRedo: false })]);
  });
});

describe("snapshots on restore", () => {
  const SNAPSHOT = JSON.stringify([
    { tool: "pen", color: "#FF0000", lineWidth: 3, opacity: 1, points: [{ x: 1, y: 1 }, { x: 30, y: 30 }] },
  ]);

  it("keeps the drawing it replaces as a snapshot that is not an autosave", async () => {
    const { engine, controller } = overlay();
    drawStroke(engine, "pen", [[5, 5], [80, 80]]);
    controller.restoreSnapshot({ data: SNAPSHOT });
    await controller.flushSnapshots();
    expect(argsOf("save_snapshot")).toEqual([expect.objectContaining({ strokes: 1, autosave: false })]);
    expect(engine.model.actions.map((a) => a.color)).toEqual(["#FF0000"]);
    expect(engine.getState().canUndo).toBe(false);

    // An empty canvas has nothing to keep; a text that is not a drawing changes nothing.
    engine.hardReset();
    controller.restoreSnapshot({ data: SNAPSHOT });
    controller.restoreSnapshot({ data: "not json" });
    controller.restoreSnapshot(null);
    await controller.flushSnapshots();
    expect(argsOf("save_snapshot")).toHaveLength(1);
    expect(engine.model.actions).toHaveLength(1);

    // The save asks the store to keep the snapshot being restored: it may be the oldest one.
    controller.restoreSnapshot({ data: SNAPSHOT, id: 1700000000 });
    await controller.flushSnapshots();
    expect(argsOf("save_snapshot").at(-1)).toEqual(expect.objectContaining({ autosave: false, keep: 1700000000 }));
  });

  it.each([
    ["a repeated hidden announcement", ["hidden"]],
    ["a whiteboard entry that starts blank", []],
  ])("a snapshot restored while hidden survives %s and the next entry", (_, before) => {
    const { engine, controller } = overlay({ defaultEntryMode: "whiteboard", whiteboardPreserveDrawings: false });
    controller.restoreSnapshot({ data: SNAPSHOT });
    for (const mode of before) controller.modeChanged(mode as "hidden");
    // A new session: the native side sends the reset before the mode.
    const enter = () => {
      controller.clearDrawingEvent(null);
      controller.modeChanged("drawing");
    };
    enter();
    expect(controller.getView().whiteboard).toBe(true);
    expect(engine.model.actions).toHaveLength(1);
    // Only that one entry: the next exit and entry start blank again.
    controller.modeChanged("hidden");
    drawStroke(engine, "pen", [[5, 5], [80, 80]]);
    enter();
    expect(engine.model.actions).toHaveLength(0);
  });
});

describe("the drawing at quit", () => {
  const SNAPSHOT = JSON.stringify([
    { tool: "pen", color: "#FF0000", lineWidth: 3, opacity: 1, points: [{ x: 1, y: 1 }, { x: 30, y: 30 }] },
  ]);
  const allEvents = () => mock.callsOf("plugin:event|emit").map((c) => c.args.event);
  // The events but the page's progress reports.
  const events = () => allEvents().filter((name) => name !== "scorvel:keeping-drawing");

  it("keeps every other page that holds ink as a snapshot of its own, the shown one last as the autosave", async () => {
    const { engine, controller } = overlay();
    controller.modeChanged("drawing");
    drawStroke(engine, "pen", [[5, 5], [80, 80]]);
    controller.newPage();
    drawStroke(engine, "pen", [[10, 10], [90, 20]]);
    drawStroke(engine, "pen", [[10, 30], [90, 40]]);
    controller.newPage(); // an empty page keeps nothing
    controller.switchPage(1);
    await mock.settle();
    mock.calls.length = 0;
    mock.handle("save_snapshot", () => ({ saved: true }));
    await controller.keepDrawingForQuit();
    const saves = argsOf("save_snapshot");
    expect(saves.map((a) => [a.strokes, a.autosave])).toEqual([
      [1, false],
      [2, true],
    ]);
    expect(saves[0].data).toContain('"x":80');
    // Each step is reported while it keeps them; the answer comes last.
    expect(allEvents().filter((name) => name === "scorvel:keeping-drawing").length).toBeGreaterThanOrEqual(3);
    expect(allEvents().at(-1)).toBe("scorvel:drawing-kept");
    // Before the long steps, how large it all is: each record and its points, on every page kept.
    const size = (data: string) => (JSON.parse(data) as { points: unknown[] }[]).reduce((n, r) => n + 1 + r.points.length, 0);
    const told = mock
      .callsOf("plugin:event|emit")
      .filter((c) => c.args.event === "scorvel:keeping-drawing" && c.args.payload !== null)
      .map((c) => c.args.payload);
    expect(told).toEqual([{ points: size(String(saves[0].data)) + size(String(saves[1].data)) }]);
  });

  it("gives every other page a thumbnail painted from its own records", async () => {
    const { engine, controller } = sizedOverlay(800, 450);
    drawStroke(engine, "pen", [[50, 50], [200, 150]]);
    controller.newPage();
    drawStroke(engine, "rect", [[400, 200], [600, 350]]);
    controller.newPage();
    drawStroke(engine, "ellipse", [[0, 0], [800, 450]]);
    mock.handle("save_snapshot", () => ({ saved: true }));
    await controller.keepDrawingForQuit();
    const saves = argsOf("save_snapshot");
    expect(saves.map((a) => [a.strokes, a.autosave])).toEqual([
      [1, false],
      [1, false],
      [1, true],
    ]);
    // Small (320 wide, the screen's proportions), and each shows its own page's ink where it lies.
    const [pen, rect] = saves.slice(0, 2).map((a) => inkBoxOf(a.thumb));
    expect(pen.size).toEqual([320, 180]);
    expect(rect.size).toEqual([320, 180]);
    const within = (box: number[], [x1, y1, x2, y2]: number[]) => box[0] >= x1 && box[1] >= y1 && box[2] <= x2 && box[3] <= y2;
    expect(within(pen.box, [16, 16, 84, 64])).toBe(true);
    expect(within(rect.box, [156, 76, 244, 144])).toBe(true);
  });

  it("commits the text typed into an open text box before keeping the drawing", async () => {
    const { engine, controller, input } = overlay();
    controller.modeChanged("drawing");
    const editing = editingOn(engine, controller, input);
    engine.setTool("text");
    expect(editing.text.openAt({ x: 40, y: 40 })).toBe(true);
    await new Promise((r) => setTimeout(r, 0));
    editing.text.content = () => ({ text: "typed before the quit", fontSize: 20 });
    mock.handle("save_snapshot", () => ({ saved: true }));
    await controller.keepDrawingForQuit();
    expect(argsOf("save_snapshot")).toEqual([expect.objectContaining({ strokes: 1, autosave: true })]);
    expect(argsOf("save_snapshot")[0].data).toContain("typed before the quit");
    expect(editing.text.isOpen).toBe(false);
  });

  it.each([
    ["shown, keep drawings off", {}, "drawing", 1],
    ["kept while hidden", { preserveDrawings: true }, "hidden", 1],
    ["emptied by hiding", {}, "hidden", 0],
  ])("%s: kept as the autosave before the native side hears it is kept", async (_, general, mode, kept) => {
    const { engine, controller } = overlay(general);
    controller.modeChanged("drawing");
    drawStroke(engine, "pen", [[5, 5], [80, 80]]);
    controller.modeChanged(mode as "drawing" | "hidden");
    // What hiding took away is written on its own, before the quit.
    await controller.flushSnapshots();
    await mock.settle();
    mock.calls.length = 0;
    let answered = false;
    mock.handle("save_snapshot", async () => {
      expect(events()).toEqual([]);
      answered = true;
      return null;
    });
    await controller.keepDrawingForQuit();
    expect(argsOf("save_snapshot")).toEqual(kept ? [expect.objectContaining({ strokes: 1, autosave: true })] : []);
    expect(answered).toBe(kept === 1);
    expect(events()).toEqual(["scorvel:drawing-kept"]);
  });

  it("a restored drawing is kept too, and with keep drawings on an empty canvas leaves nothing to show", async () => {
    const { engine, controller } = overlay({ preserveDrawings: true });
    mock.handle("clear_autosave", () => null);
    controller.restoreSnapshot({ data: SNAPSHOT });
    await controller.keepDrawingForQuit();
    expect(argsOf("save_snapshot")).toEqual([expect.objectContaining({ autosave: true })]);
    engine.hardReset();
    await controller.keepDrawingForQuit();
    expect(mock.callsOf("clear_autosave")).toHaveLength(1);
  });

  it("a quit while the kept drawing is still being read keeps it instead of clearing it", async () => {
    const { engine, controller } = overlay({ preserveDrawings: true });
    let readSnapshot: (value: unknown) => void = () => undefined;
    mock.handle("check_autosave", () => ({ id: 1700000000, strokes: 1 }));
    mock.handle("read_snapshot", () => new Promise((resolve) => (readSnapshot = resolve)));
    mock.handle("clear_autosave", () => null);
    mock.handle("save_snapshot", () => null);
    // The read stays unanswered while the quit comes; a few turns of the loop let both run.
    const turns = async () => {
      for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0));
    };
    const restoring = controller.restoreKeptDrawing();
    await turns();
    const quitting = controller.keepDrawingForQuit();
    await turns();
    expect(events()).toEqual([]);
    readSnapshot({ id: 1700000000, strokes: 1, data: SNAPSHOT, thumb: "" });
    await restoring;
    await quitting;
    expect(engine.model.actions).toHaveLength(1);
    expect(mock.callsOf("clear_autosave")).toHaveLength(0);
    expect(argsOf("save_snapshot")).toEqual([expect.objectContaining({ strokes: 1, autosave: true })]);
    expect(events()).toEqual(["scorvel:drawing-kept"]);
  });

  it.each([
    ["keep drawings on", { preserveDrawings: true }, 1],
    ["keep drawings off", {}, 0],
  ])("the next start with %s: the drawing kept at quit shown (%i records)", async (_, general, shown) => {
    const { engine, controller } = overlay(general);
    mock.handle("check_autosave", () => ({ id: 1700000000, strokes: 1 }));
    mock.handle("read_snapshot", (args) => ({ id: args.id, strokes: 1, data: SNAPSHOT, thumb: "" }));
    await controller.restoreKeptDrawing();
    expect(engine.model.actions).toHaveLength(shown);
    // Shown again but unchanged: hiding keeps no second copy.
    controller.modeChanged("drawing");
    controller.modeChanged("hidden");
    expect(argsOf("save_snapshot")).toEqual([]);
  });
});

describe("the kept drawing landing while the user draws", () => {
  const KEPT = JSON.stringify([
    { tool: "pen", color: "#2050E0", lineWidth: 3, opacity: 1, points: [{ x: 1, y: 1 }, { x: 30, y: 30 }] },
    { tool: "pen", color: "#2050E0", lineWidth: 3, opacity: 1, points: [{ x: 1, y: 50 }, { x: 30, y: 80 }] },
  ]);
  const event = (type: string, x: number, buttons: number) =>
    ({ type, button: type === "pointermove" ? -1 : 0, buttons, clientX: x, clientY: 200, pressure: 0.5, pointerType: "mouse", pointerId: 1, ctrlKey: false, shiftKey: false, altKey: false, currentTarget: null, timeStamp: x }) as unknown as PointerEvent;

  // The kept drawing comes back at start while a stroke is under way (pressed, moved, released
  // after it lands) or after one was drawn: both strokes and the kept records stay, the kept ones
  // under the user's in the order they were drawn, the stroke under way with every point from its
  // press; an undo takes the user's last stroke, not the kept drawing.
  it.each([
    ["a stroke under way", 1],
    ["a stroke drawn and one under way", 2],
  ])("%s", async (_, strokes) => {
    const { engine, controller, input } = overlay({ preserveDrawings: true });
    mock.handle("raise_toolbar", () => null);
    mock.handle("check_autosave", () => ({ id: 1700000000, strokes: 2 }));
    let answer: (value: unknown) => void = () => undefined;
    mock.handle("read_snapshot", () => new Promise((resolve) => (answer = resolve)));
    controller.modeChanged("drawing");
    const restoring = controller.restoreKeptDrawing();
    if (strokes === 2) drawStroke(engine, "pen", [[100, 100], [180, 100]]);
    engine.setTool("pen");
    await input.down(event("pointerdown", 100, 1));
    input.move(event("pointermove", 140, 1));
    await vi.waitFor(() => expect(mock.callsOf("read_snapshot")).toHaveLength(1));
    answer({ id: 1700000000, strokes: 2, data: KEPT, thumb: "" });
    await restoring;
    expect(engine.activeStroke).not.toBeNull();
    input.move(event("pointermove", 180, 1));
    input.up(event("pointerup", 220, 0));

    const actions = engine.model.actions;
    expect(actions).toHaveLength(2 + strokes);
    expect(actions.slice(0, 2).map((a) => a.color)).toEqual(["#2050E0", "#2050E0"]);
    const last = actions[actions.length - 1];
    expect(last.points[0].x).toBe(100);
    expect(last.points[last.points.length - 1].x).toBe(220);
    expect(journalled().filter((m) => m === "stroke end")).toHaveLength(1);
    expect(journalled()).toContain("snapshot restored");
    engine.undo();
    expect(engine.model.actions).toEqual(actions.slice(0, 1 + strokes));
  });

  it("a stroke drawn and erased before the kept drawing lands comes back in its place on an undo", async () => {
    const { engine, controller } = overlay({ preserveDrawings: true });
    mock.handle("check_autosave", () => ({ id: 1700000000, strokes: 2 }));
    let answer: (value: unknown) => void = () => undefined;
    mock.handle("read_snapshot", () => new Promise((resolve) => (answer = resolve)));
    controller.modeChanged("drawing");
    const restoring = controller.restoreKeptDrawing();
    drawStroke(engine, "pen", [[100, 100], [180, 100]]);
    drawStroke(engine, "pen", [[100, 150], [180, 150]]);
    const [first, second] = engine.model.actions;
    const selection = new SelectionTool(engine);
    engine.model.selection = [first];
    selection.removeSelected();
    await vi.waitFor(() => expect(mock.callsOf("read_snapshot")).toHaveLength(1));
    answer({ id: 1700000000, strokes: 2, data: KEPT, thumb: "" });
    await restoring;
    expect(engine.model.actions.slice(2)).toEqual([second]);
    engine.undo();
    expect(engine.model.actions.slice(2)).toEqual([first, second]);
  });
});

// A port whose surfaces keep pixels and give, as their PNG, their size and the box of their ink.
class InkBoxPort extends RasterPort {
  override createSurface(width: number, height: number): RasterSurface {
    const surface = super.createSurface(width, height);
    surface.toDataURL = () => {
      let box: number[] | null = null;
      for (let y = 0; y < surface.height; y++)
        for (let x = 0; x < surface.width; x++) {
          if (!surface.pixels[y * surface.width + x]) continue;
          box = box ? [Math.min(box[0], x), Math.min(box[1], y), Math.max(box[2], x), Math.max(box[3], y)] : [x, y, x, y];
        }
      return `data:image/png;base64,${surface.width}x${surface.height}:${box ? box.join(",") : "blank"}`;
    };
    return surface;
  }
}

function sizedOverlay(width: number, height: number) {
  const port = new InkBoxPort();
  const engine = new DrawingEngine({ port });
  engine.attachSurfaces(port.createSurface(0, 0), port.createSurface(0, 0));
  engine.resize({ width, height, dpr: 1 });
  const controller = new OverlayController(engine);
  controller.modeChanged("drawing");
  return { engine, controller };
}

/** The ink box a thumbnail shows, and its size. */
function inkBoxOf(thumb: unknown): { size: number[]; box: number[] } {
  const [size, box] = String(thumb).slice("data:image/png;base64,".length).split(":");
  return { size: size.split("x").map(Number), box: box === "blank" ? [] : box.split(",").map(Number) };
}

describe("deleting a page", () => {
  it.each([
    ["page 2 of 2", 2, 1],
    ["the only page", 1, 1],
  ])("%s: its drawing is kept as a snapshot, with its picture, before it goes", async (_, pageCount, left) => {
    const { engine, controller } = sizedOverlay(800, 450);
    drawStroke(engine, "pen", [[50, 50], [200, 150]]);
    if (pageCount === 2) {
      controller.newPage();
      drawStroke(engine, "rect", [[400, 200], [600, 350]]);
    }
    controller.deletePage();
    // The page goes first; its snapshot is made once that has shown.
    await controller.flushSnapshots();
    const saves = argsOf("save_snapshot");
    expect(saves.map((a) => [a.strokes, a.autosave])).toEqual([[1, true]]);
    const kept = JSON.parse(String(saves[0].data)) as { tool: string }[];
    expect(kept.map((r) => r.tool)).toEqual([pageCount === 2 ? "rect" : "pen"]);
    expect(inkBoxOf(saves[0].thumb).box).not.toEqual([]);
    expect(controller.pages.pageCount).toBe(left);
    // What is shown now is the page left, or an empty one.
    expect(engine.model.actions.map((a) => a.tool)).toEqual(pageCount === 2 ? ["pen"] : []);
    // An empty page goes without a snapshot.
    controller.deletePage();
    await controller.flushSnapshots();
    expect(argsOf("save_snapshot")).toHaveLength(pageCount === 2 ? 2 : 1);
  });
});

describe("the first press after the overlay shows", () => {
  // An engine whose layout settles only when the test lets its frames pass, with the editing tools
  // (the right-button eraser) on its input.
  function settlingOverlay() {
    const port = new FakePort();
    const frames: (() => void)[] = [];
    const engine = new DrawingEngine({
      port,
      settleEnv: {
        readViewport: () => ({ width: 400, height: 300, dpr: 1 }),
        nextFrame: () => new Promise<void>((resolve) => frames.push(resolve)),
        watchResolution: () => {},
      },
    });
    engine.attachSurfaces(port.createSurface(0, 0), port.createSurface(0, 0));
    const controller = new OverlayController(engine);
    controller.modeChanged("drawing");
    const input = new PointerInput(engine, controller);
    const editing = new EditingController(engine, controller, input, {
      devicePixelRatio: () => 1,
      scaleFactor: async () => 1,
      viewport: () => ({ width: 400, height: 300 }),
      layoutReady: () => engine.layoutReady,
      settleLayout: () => engine.settleLayout(),
      lastPointer: () => input.lastPoint,
      seedPointer: (p) => (input.lastPoint = p),
    });
    mock.handle("raise_toolbar", () => null);
    const settle = async () => {
      while (!engine.layoutReady) {
        await Promise.resolve();
        frames.splice(0).forEach((f) => f());
        await new Promise((r) => setTimeout(r, 0));
      }
    };
    return { engine, input, editing, settle };
  }

  const pointer = (type: string, x: number, y: number, button: number, buttons: number) =>
    ({
      type,
      button,
      buttons,
      pointerId: 1,
      pointerType: "mouse",
      pressure: buttons ? 0.5 : 0,
      clientX: x,
      clientY: y,
      timeStamp: x,
      ctrlKey: false,
      shiftKey: false,
      altKey: false,
      currentTarget: null,
    }) as unknown as PointerEvent;

  // A press at x 10, four moves to x 50 and the release there, with the release before or after
  // the layout has settled: a left press draws that stroke, a right press erases along it (the
  // object eraser takes the line it crosses at x 40) and gives the pen back.
  it.each([
    ["left stroke held until the layout settled", 0, false],
    ["left stroke released while the layout settles", 0, true],
    ["right-button erase held until the layout settled", 2, false],
    ["right-button erase released while the layout settles", 2, true],
  ] as const)("a %s keeps its press and moves", async (_name, button, releaseEarly) => {
    const { engine, input, editing, settle } = settlingOverlay();
    const buttons = button === 2 ? 2 : 1;
    engine.setEraserMode("object");
    if (button === 2) engine.commitAction(record("line", [[40, 0], [40, 20]]));
    engine.setTool("pen");
    void engine.settleLayout();
    const down = input.down(pointer("pointerdown", 10, 10, button, buttons));
    for (let i = 1; i <= 4; i++) input.move(pointer("pointermove", 10 + i * 10, 10, -1, buttons));
    const release = () => input.up(pointer("pointerup", 50, 10, button, 0));
    if (releaseEarly) release();
    await settle();
    await down;
    if (!releaseEarly) release();
    expect(engine.activeStroke).toBeNull();
    expect(editing.rightErasing).toBe(false);
    expect(engine.tool).toBe("pen");
    if (button === 2) {
      expect(engine.model.actions).toHaveLength(0);
      await mock.settle();
      expect(journalled()).toContain("rmb erase start");
      return;
    }
    expect(engine.model.actions).toHaveLength(1);
    const xs = engine.model.actions[0].points.map((p) => p.x);
    expect(xs[0]).toBe(10);
    expect(Math.max(...xs)).toBeGreaterThanOrEqual(50);
  });

  it("a double-click with the text tool while the layout settles opens the editor and leaves it open", async () => {
    const { engine, input, editing, settle } = settlingOverlay();
    engine.setTool("text");
    void engine.settleLayout();
    const presses: Promise<void>[] = [];
    for (let i = 0; i < 2; i++) {
      presses.push(input.down(pointer("pointerdown", 60, 40, 0, 1)));
      input.up(pointer("pointerup", 60, 40, 0, 0));
    }
    editing.doubleClick({ button: 0, clientX: 60, clientY: 40 } as MouseEvent);
    await new Promise((r) => setTimeout(r, 0));
    expect(editing.text.isOpen).toBe(true);
    await settle();
    await Promise.all(presses);
    expect(editing.text.isOpen).toBe(true);
  });

  // The web view hands the page keys and pointer events in two queues: keys typed right after a
  // double-click may come before it. The box it opens takes those typed after its release, in
  // order; a key typed before the release stays out.
  it("a double-click's box takes the keys typed after it that reached the page before it", async () => {
    const { engine, input, editing, settle } = settlingOverlay();
    engine.setTool("text");
    await settle();
    const key = (k: string, timeStamp: number) =>
      editing.keyDown({ key: k, timeStamp, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, repeat: false, preventDefault() {} } as KeyboardEvent, false);
    for (let i = 0; i < 2; i++) {
      await input.down(pointer("pointerdown", 60, 40, 0, 1));
      input.up(pointer("pointerup", 60, 40, 0, 0));
    }
    key("z", 59);
    key("h", 60);
    key("i", 75);
    editing.doubleClick({ button: 0, clientX: 60, clientY: 40, timeStamp: 300 } as MouseEvent);
    await new Promise((r) => setTimeout(r, 0));
    expect(editing.text.state?.initialText).toBe("hi");
  });
});

// The overlay's window reaches a row past its monitor (1920 × 1081 on a 1920 × 1080 monitor, the
// row below or above it): an exported page is the monitor's part, and its toast stays long enough
// to read the written file's path.
describe("page export", () => {
  it.each<[string, { x: number; y: number }, number]>([
    ["the extra row below the monitor", { x: 0, y: 0 }, 0],
    ["the extra row above the monitor", { x: 0, y: -1 }, 1],
  ])("%s", async (_case, origin, firstRow) => {
    vi.useFakeTimers();
    const path = "/home/u/.config/com.vumo.scorvel/exports/Scorvel-page-1765870000.png";
    mock.handle("get_overlay_monitor_logical_bounds", () => ({ left: 0, top: 0, width: 1920, height: 1080 }));
    mock.handle("plugin:window|outer_position", () => origin);
    mock.handle("plugin:window|scale_factor", () => 1);
    mock.handle("export_page_png", () => path);
    window.__SCORVEL_IPC__!.viewport = { width: 1920, height: 1081 };
    const { engine, port } = testEngine();
    engine.attachSurfaces(port.createSurface(0, 0), port.createSurface(0, 0));
    engine.resize({ width: 1920, height: 1081, dpr: 1 });
    const controller = new OverlayController(engine);
    engine.commitAction(record("rect", [[10, 10], [90, 90]]));

    const exported = controller.exportPage();
    await vi.advanceTimersByTimeAsync(0);
    await mock.settle();
    await exported;
    expect(argsOf("export_page_png")).toEqual([{ dataUrl: "data:image/png;base64,FAKE1920x1080" }]);
    // Copied from the monitor's rows of the page (the only copies of whole rows).
    const copies = port.surfaces.flatMap((s) => s.calls.filter((c) => c.name === "drawImage" && c.args.length === 9 && c.args[3] === 1920));
    expect(copies.map((c) => c.args.slice(1))).toEqual([[0, firstRow, 1920, 1080, 0, 0, 1920, 1080]]);
    expect(controller.toast.get()?.text).toBe(`Exported: ${path}`);
    await vi.advanceTimersByTimeAsync(5000);
    expect(controller.toast.get()?.text).toBe(`Exported: ${path}`);
  });
});

// The overlay controller's mount follows the page's events for the editing too, each once; its
// unmount ends them all.
describe("the page's events", () => {
  let unmount = () => {};
  afterEach(() => unmount());

  function mounted() {
    const { engine, controller, input } = overlay();
    controller.modeChanged("drawing");
    const editing = editingOn(engine, controller, input);
    mock.handle("get_config", () => null);
    mock.handle("submit_capture_ink", () => null);
    controller.mount({ editing, input });
    unmount = () => controller.unmount();
    return { engine, controller, editing };
  }
  const key = (name: string) => new KeyboardEvent("keydown", { key: name });

  it.each([
    ["from the native side", () => mock.emitFromNative("capture-prepare", { generation: 3 })],
    ["dispatched on the page", () => window.dispatchEvent(new CustomEvent("tindrela-capture-prepare", { detail: { generation: 3 } }))],
  ])("a capture's start %s commits the open text box and hands the ink over once", async (_, prepare) => {
    const { engine, controller, editing } = mounted();
    await mock.settle();
    engine.setTool("text");
    expect(editing.text.openAt({ x: 40, y: 40 })).toBe(true);
    await new Promise((r) => setTimeout(r, 0));
    editing.text.content = () => ({ text: "typed before the capture", fontSize: 20 });
    prepare();
    await mock.settle();
    expect(editing.text.isOpen).toBe(false);
    expect(engine.model.actions.map((a) => a.tool)).toEqual(["text"]);
    expect(argsOf("submit_capture_ink")).toEqual([expect.objectContaining({ generation: 3 })]);
    expect(controller.getView().captureInProgress).toBe(true);
  });

  it("keys and pin hovers reach the editing while mounted, and nothing after the unmount", async () => {
    const { engine, editing } = mounted();
    await mock.settle();
    window.dispatchEvent(key("4"));
    expect(engine.tool).toBe("rect");
    mock.emitFromNative("pin-pointer-hover", { label: "pin-1", hovered: true });
    await mock.settle();
    expect(editing.getView().overPin).toBe(true);
    unmount();
    window.dispatchEvent(key("1"));
    mock.emitFromNative("pin-pointer-hover", { label: "pin-1", hovered: false });
    await mock.settle();
    expect(engine.tool).toBe("rect");
    expect(editing.getView().overPin).toBe(true);
  });
});

describe("the whiteboard without kept drawings", () => {
  it.each([
    ["entering it", "pen", 0],
    ["leaving it", "rect", 1],
  ])("%s keeps the drawing it empties as a snapshot", async (_, tool, toggles) => {
    const { engine, controller } = sizedOverlay(800, 450);
    controller.settings = { ...controller.settings, whiteboardPreserveDrawings: false, preserveDrawings: false };
    if (toggles > 0) controller.toggleWhiteboard();
    drawStroke(engine, tool as "pen" | "rect", [[50, 50], [200, 150]]);
    controller.toggleWhiteboard();
    expect(engine.model.actions).toEqual([]);
    await controller.flushSnapshots();
    const saves = argsOf("save_snapshot");
    expect(saves.map((a) => [a.strokes, a.autosave])).toEqual([[1, true]]);
    expect((JSON.parse(String(saves[0].data)) as { tool: string }[]).map((r) => r.tool)).toEqual([tool]);
  });
});
