import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installMockBridge, type MockBridge } from "../bridge/mock";
import { CAPTURE_FAILED, CAPTURE_TIMINGS, CaptureController, type CaptureView } from "./captureController";
import { captureMarker, type StartData } from "./captureMessages";
import type { Viewport } from "./viewportSampler";

interface Setup {
  mock: MockBridge;
  controller: CaptureController;
  frameReady: () => number;
  view: () => CaptureView;
  viewport: Viewport;
}

let live: Setup | null = null;

/**
 * A mounted controller for generation 7 on an 800 × 600 viewport. The host answers with a
 * default rectangle and two windows (topmost first); `handlers` replace any answer.
 */
function setup(
  handlers: Record<string, (args: Record<string, unknown>) => unknown> = {},
  expectFreeze = false,
  mountedFor: number | null = null,
  animationFrame: () => Promise<void> = () => Promise.resolve(),
  beforeMount: (controller: CaptureController) => void = () => {},
  startData: StartData = {},
): Setup {
  const mock = installMockBridge({
    handlers: {
      get_config: () => ({ shortcuts: { pinFromClipboard: " Ctrl+Alt+P " } }),
      get_capture_generation: () => 7,
      get_capture_default_rect: () => ({ x: 0, y: 0, width: 800, height: 560 }),
      get_capture_window_rects: () => [
        { x: 100, y: 100, width: 200, height: 150 },
        { x: 0, y: 0, width: 800, height: 560 },
      ],
      capture_hover_rect_at_cursor: () => null,
      show_capture_window: () => null,
      capture_copy: () => null,
      capture_pin: () => null,
      capture_cancel: () => null,
      hide_capture_window: () => null,
      ...handlers,
    },
  });
  const viewport = { width: 800, height: 600, dpr: 1.25 };
  let frames = 0;
  let last: CaptureView | null = null;
  const controller = new CaptureController(
    {
      generation: () => mountedFor,
      expectFreeze: () => expectFreeze,
      frameReady: () => frames++,
      publish: (view) => (last = view),
      rendered: () => Promise.resolve(),
      startData: () => startData,
    },
    { readViewport: () => ({ ...viewport }), nextFrame: () => Promise.resolve(), animationFrame, now: () => Date.now() },
  );
  beforeMount(controller);
  void controller.mount();
  live = { mock, controller, frameReady: () => frames, view: () => last ?? controller.state, viewport };
  return live;
}

afterEach(() => {
  live?.controller.unmount();
  live?.mock.uninstall();
  live = null;
  vi.useRealTimers();
});

/** Lets the mock host answer and the controller's steps run until `done` holds. */
async function until(done: () => boolean): Promise<void> {
  // Not the mock's settle(): some tests hold an answer back for good.
  for (let i = 0; i < 200 && !done(); i++) await new Promise((resolve) => setTimeout(resolve, 0));
  expect(done()).toBe(true);
}

const ready = (s: Setup) => until(() => s.view().ready);

/** The page's acknowledgements (not its reports that the chrome is painted). */
const acknowledgements = (s: Setup) =>
  s.mock.callsOf("show_capture_window").filter((c) => !(c.args as { framePainted?: boolean }).framePainted);

describe("starting a capture", () => {
  it("acknowledges and starts picking from the default selection, with no picture of its own", async () => {
    const s = setup();
    await ready(s);
    expect(acknowledgements(s).map((c) => c.args)).toEqual([{ generation: 7 }]);
    const v = s.view();
    expect(v.selection).toEqual({ x: 0, y: 0, width: 800, height: 560 });
    expect(v.autoSnap).toBe(true);
    expect(v.pinShortcutLabel).toBe("Ctrl+Alt+P");
    // The frozen frame is native: nothing asks for a preview.
    expect(s.mock.callsOf("get_capture_preview")).toHaveLength(0);
    expect(s.mock.callsOf("capture_preview_data_url")).toHaveLength(0);
    expect(s.frameReady()).toBe(1);
  });

  it("begins from what the start message carried, asking nothing it already has", async () => {
    const s = setup({}, false, 7, undefined, undefined, {
      defaultRect: { x: 10, y: 10, width: 300, height: 200 },
      windowRects: [{ x: 500, y: 100, width: 200, height: 200 }],
      hoverRect: { x: 500, y: 100, width: 200, height: 200 },
    });
    await ready(s);
    for (const command of ["get_capture_default_rect", "get_capture_window_rects", "capture_hover_rect_at_cursor"])
      expect(s.mock.callsOf(command)).toHaveLength(0);
    expect(s.view().selection).toEqual({ x: 500, y: 100, width: 200, height: 200 });
  });

  it("treats failed questions as missing data and still becomes ready", async () => {
    const fail = () => {
      throw "Command not found";
    };
    const s = setup({ get_capture_default_rect: fail, get_capture_window_rects: fail });
    await ready(s);
    expect(s.view().selection).toEqual({ x: 0, y: 0, width: 800, height: 600 });
    expect(s.frameReady()).toBe(1);
  });

  it("starts at once with the generation it was mounted for", async () => {
    const s = setup({ get_capture_generation: () => new Promise(() => {}) }, false, 7);
    await ready(s);
    expect(acknowledgements(s).map((c) => c.args)).toEqual([{ generation: 7 }]);
  });

  it("starts from the window under the pointer when the host names one", async () => {
    const s = setup({ capture_hover_rect_at_cursor: () => ({ x: 700, y: 500, width: 300, height: 300 }) });
    await ready(s);
    expect(s.view().selection).toEqual({ x: 700, y: 500, width: 100, height: 100 });
  });
});

describe("the first frame of a capture", () => {
  const windowRect = { x: 500, y: 100, width: 200, height: 200 };
  const defaultRect = { x: 10, y: 10, width: 300, height: 200 };
  // What the start message carried -> the selection drawn with the marker, before the page is ready.
  it.each([
    ["the window under the pointer", { defaultRect, hoverRect: windowRect }, windowRect],
    ["the window cut to the viewport", { defaultRect, hoverRect: { x: 700, y: 500, width: 300, height: 300 } }, { x: 700, y: 500, width: 100, height: 100 }],
    ["the default selection without a window", { defaultRect, hoverRect: null }, defaultRect],
    ["the default selection for a window off the viewport", { defaultRect, hoverRect: { x: 900, y: 0, width: 50, height: 50 } }, defaultRect],
    ["nothing when the start names nothing", {}, null],
  ])("shows %s with the marker", (_, startData: StartData, selection) => {
    // Unacknowledged: the page is not ready yet.
    const s = setup({ show_capture_window: () => new Promise(() => {}) }, false, 7, undefined, undefined, startData);
    const v = s.view();
    expect(v.ready).toBe(false);
    expect(v.markerShown).toBe(true);
    expect(v.selection).toEqual(selection);
  });

  it("copies from its bar pressed before the page is ready once it is", async () => {
    let acknowledge = () => {};
    const s = setup(
      {
        show_capture_window: (args) =>
          args.framePainted ? null : new Promise<null>((resolve) => (acknowledge = () => resolve(null))),
      },
      false,
      7,
      undefined,
      undefined,
      { defaultRect, windowRects: [windowRect], hoverRect: windowRect },
    );
    void s.controller.copy();
    await until(() => acknowledgements(s).length === 1);
    expect(s.mock.callsOf("capture_copy")).toHaveLength(0);
    acknowledge();
    await until(() => s.mock.callsOf("capture_copy").length === 1);
    expect(s.mock.callsOf("capture_copy")[0].args).toMatchObject({ generation: 7, selection: windowRect });
  });
});

describe("the native frozen frame beneath the page", () => {
  it("is marked with the same colours the native side looks for", () => {
    // The native side's cells for this generation are 0x0c0d02, 0x030001 and 0x060704.
    expect(captureMarker(0x123456789)).toEqual(["rgb(12, 13, 2)", "rgb(3, 0, 1)", "rgb(6, 7, 4)"]);
    expect(captureMarker(7)).not.toEqual(captureMarker(8));
  });

  const painted = (s: Setup) =>
    s.mock.callsOf("show_capture_window").filter((c) => (c.args as { framePainted?: boolean }).framePainted);

  it("is let beneath the page by a marker of this capture only, drawn once the frame is there", async () => {
    // Baking the drawing in: the frame is there only with the buffer.
    const s = setup({}, true);
    await ready(s);
    expect(s.view().markerShown).toBe(false);
    expect(s.frameReady()).toBe(0);
    window.dispatchEvent(new CustomEvent("tindrela-capture-buffer-ready", { detail: { generation: 7 } }));
    expect(s.view().markerShown).toBe(true);
    expect(s.frameReady()).toBe(1);
    await until(() => painted(s).length === 1);
    expect(painted(s)[0]!.args).toEqual({ generation: 7, framePainted: true });

    // A newer capture starts without a marker until its own frame is there.
    s.controller.start(8);
    expect(s.view().markerShown).toBe(false);
  });

  it("is reported painted two animation frames after the marker, for the current capture only", async () => {
    const frames: (() => void)[] = [];
    const nextFrame = () => new Promise<void>((resolve) => frames.push(resolve));
    const s = setup({}, false, null, nextFrame);
    await ready(s);
    await until(() => frames.length === 1);
    frames.shift()!();
    await until(() => frames.length === 1);
    expect(painted(s)).toHaveLength(0);
    frames.shift()!();
    await until(() => painted(s).length === 1);

    // A newer capture started before the frames: the old one reports nothing.
    s.controller.start(8);
    s.controller.start(9);
    for (let i = 0; i < 40; i++) {
      for (const resolve of frames.splice(0)) resolve();
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    expect(painted(s).map((c) => (c.args as { generation: number }).generation)).toEqual([7, 9]);
  });

  // Input passes through the native picture while the page gets ready: a press then is not lost,
  // nor where the pointer went.
  it.each([
    {
      name: "a drag pressed, moved and released before the page was ready selects what it spanned",
      before: ["down 400 300", "move 480 350", "up 500 360"],
      after: [],
      selection: { x: 400, y: 300, width: 100, height: 60 },
    },
    {
      name: "a drag pressed before the page was ready goes on after it",
      before: ["down 400 300", "move 450 320"],
      after: ["move 520 372", "up 520 372"],
      selection: { x: 400, y: 300, width: 120, height: 72 },
    },
    {
      name: "a click before the page was ready picks the window under it",
      before: ["down 150 150", "up 150 150"],
      after: [],
      selection: { x: 100, y: 100, width: 200, height: 150 },
    },
    {
      // A button held since before the capture (a stroke the capture cut short) moves on.
      name: "a pointer moved over a window before the page was ready picks that window once it is",
      before: ["move 700 400", "move 150 150"],
      after: [],
      selection: { x: 100, y: 100, width: 200, height: 150 },
      picking: true,
    },
    {
      name: "a release with no press of its own before the page was ready leaves the pointer's window picked",
      before: ["move 150 150", "up 150 150"],
      after: [],
      selection: { x: 100, y: 100, width: 200, height: 150 },
      picking: true,
    },
    {
      // The view takes input from its first render, before its controller has started.
      name: "a drag pressed before the capture had started selects once the page is ready",
      beforeStart: ["down 400 300", "move 480 350"],
      before: ["up 500 360"],
      after: [],
      selection: { x: 400, y: 300, width: 100, height: 60 },
    },
  ])("$name", async ({ before, after, selection, beforeStart, picking }) => {
    let acknowledge: (value: unknown) => void = () => {};
    const play = (controller: CaptureController, steps: string[]) => {
      for (const step of steps) {
        const [kind, x, y] = step.split(" ");
        const p = { x: Number(x), y: Number(y) };
        if (kind === "down") expect(controller.pointerDown(p, 0)).toBe(true);
        else if (kind === "move") controller.pointerMove(p);
        else controller.pointerUp(p);
      }
    };
    const s = setup(
      {
        show_capture_window: (args) =>
          (args as { framePainted?: boolean }).framePainted ? null : new Promise((resolve) => (acknowledge = resolve)),
      },
      false,
      null,
      undefined,
      (controller) => play(controller, beforeStart ?? []),
    );
    await until(() => acknowledgements(s).length === 1);
    play(s.controller, before);
    expect(s.view().ready).toBe(false);
    acknowledge(null);
    await ready(s);
    play(s.controller, after);
    expect(s.view().selection).toEqual(selection);
    expect(s.view().drag).toBeNull();
    expect(s.view().autoSnap).toBe(picking ?? false);
  });
});

describe("selecting", () => {
  let s: Setup;
  beforeEach(async () => {
    s = setup();
    await ready(s);
  });

  it("snaps to the window under the pointer and keeps it on a click without moving", async () => {
    s.controller.pointerMove({ x: 150, y: 150 });
    await until(() => s.view().selection?.width === 200);
    expect(s.view().selection).toEqual({ x: 100, y: 100, width: 200, height: 150 });

    expect(s.controller.pointerDown({ x: 150, y: 150 }, 0)).toBe(true);
    s.controller.pointerUp();
    expect(s.view().selection).toEqual({ x: 100, y: 100, width: 200, height: 150 });
    expect(s.view().autoSnap).toBe(false);
  });

  it("drags a new selection, ignores moves under 2 × 2, and clears it on a click outside", () => {
    s.controller.pointerDown({ x: 20, y: 570 }, 0); // below every window: the default selection
    expect(s.view().selection).toEqual({ x: 0, y: 0, width: 800, height: 560 });
    s.controller.pointerUp();

    s.controller.pointerDown({ x: 790, y: 590 }, 0);
    s.controller.pointerMove({ x: 791, y: 591 });
    expect(s.view().selection).toEqual({ x: 0, y: 0, width: 800, height: 560 });
    s.controller.pointerMove({ x: 700, y: 650 });
    expect(s.view().selection).toEqual({ x: 700, y: 590, width: 90, height: 10 });
    s.controller.pointerUp();

    s.controller.pointerDown({ x: 10, y: 10 }, 0);
    s.controller.pointerUp();
    expect(s.view().selection).toBeNull();
  });

  it("ends a drag at the release point when the last move before it never came", () => {
    s.controller.pointerDown({ x: 400, y: 300 }, 0);
    s.controller.pointerMove({ x: 500, y: 360 });
    s.controller.pointerUp({ x: 520, y: 372 });
    expect(s.view().selection).toEqual({ x: 400, y: 300, width: 120, height: 72 });
    expect(s.view().drag).toBeNull();

    // A cancel keeps what the moves made.
    s.controller.pointerDown({ x: 10, y: 10 }, 0);
    s.controller.pointerMove({ x: 60, y: 40 });
    s.controller.pointerUp();
    expect(s.view().selection).toEqual({ x: 10, y: 10, width: 50, height: 30 });
  });

  it("moves and resizes the selection, flipping an edge dragged past its opposite", () => {
    s.controller.pointerDown({ x: 150, y: 150 }, 0);
    s.controller.pointerUp(); // picks the 200 × 150 window
    s.controller.pointerDown({ x: 200, y: 200 }, 0);
    s.controller.pointerMove({ x: 250, y: 180 });
    s.controller.pointerUp();
    expect(s.view().selection).toEqual({ x: 150, y: 80, width: 200, height: 150 });

    s.controller.pointerDown({ x: 152, y: 150 }, 0); // the left edge
    s.controller.pointerMove({ x: 402, y: 150 });
    s.controller.pointerUp();
    expect(s.view().selection).toEqual({ x: 350, y: 80, width: 50, height: 150 });
  });

  it("goes back to window picking on the right button", () => {
    s.controller.pointerDown({ x: 150, y: 150 }, 0);
    s.controller.pointerUp();
    s.controller.contextMenu();
    expect(s.view()).toMatchObject({ autoSnap: true, selection: { x: 0, y: 0, width: 800, height: 560 } });
  });
});

describe("actions", () => {
  it("copies the selection with the generation and viewport, and shows a failure the user can retry", async () => {
    let fail = true;
    const s = setup({
      capture_copy: () => {
        if (fail) throw "Clipboard is busy";
        return null;
      },
    });
    await ready(s);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(s.controller.keyDown({ key: "c", ctrlKey: true, metaKey: false })).toBe(true);
    await until(() => s.view().errorText === CAPTURE_FAILED);
    expect(s.view().busy).toBe(false);
    expect(error).toHaveBeenCalledWith("Screenshot action failed:", "Clipboard is busy");

    fail = false;
    expect(s.controller.keyDown({ key: "Enter", ctrlKey: false, metaKey: false })).toBe(true);
    await until(() => s.mock.callsOf("capture_copy").length === 2);
    expect(s.mock.callsOf("capture_copy")[1].args).toEqual({
      generation: 7,
      selection: { x: 0, y: 0, width: 800, height: 560 },
      viewportWidth: 800,
      viewportHeight: 600,
    });
    await until(() => !s.view().busy && s.view().errorText === "");
  });

  it("leaves a pin that never takes over to the host after five seconds", async () => {
    const s = setup();
    await ready(s);
    vi.useFakeTimers();
    void s.controller.pin();
    await vi.advanceTimersByTimeAsync(0);
    await s.mock.settle();
    expect(s.mock.callsOf("capture_pin")).toHaveLength(1);
    expect(s.view().busy).toBe(true);
    await vi.advanceTimersByTimeAsync(CAPTURE_TIMINGS.pinSafety - 10);
    expect(s.mock.callsOf("hide_capture_window")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(10);
    expect(s.mock.callsOf("hide_capture_window").map((c) => c.args)).toEqual([{ generation: 7 }]);
    expect(s.view().busy).toBe(false);
  });

  it("does nothing on Enter without a usable selection", async () => {
    const s = setup();
    await ready(s);
    s.controller.pointerDown({ x: 10, y: 580 }, 0);
    s.controller.pointerUp();
    s.controller.pointerDown({ x: 10, y: 590 }, 0);
    s.controller.pointerUp(); // a click outside clears it
    expect(s.view().selection).toBeNull();
    s.controller.keyDown({ key: "Enter", ctrlKey: false, metaKey: false });
    await s.mock.settle();
    expect(s.mock.callsOf("capture_copy")).toHaveLength(0);
    expect(s.view().busy).toBe(false);
  });
});
