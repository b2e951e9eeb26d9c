import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NATIVE_DOM_EVENTS } from "../bridge";
import { installMockBridge, type MockBridge } from "../bridge/mock";
import {
  CAPTURE_IDLE,
  CaptureTracker,
  captureStarted,
  drawingHolderMode,
  type CaptureState,
} from "./captureState";

const running = (over: Partial<CaptureState> = {}): CaptureState => ({
  active: true,
  generation: 3,
  expectFreeze: false,
  frameReady: false,
  startData: {},
  prepared: true,
  leftScreen: false,
  standby: null,
  ...over,
});

describe("capture start payloads", () => {
  it.each<[string, CaptureState, unknown, CaptureState]>([
    ["a number", CAPTURE_IDLE, 12, running({ generation: 12 })],
    ["with ink baking", CAPTURE_IDLE, { generation: 12, bakeInk: true }, running({ generation: 12, expectFreeze: true })],
    ["without ink baking", CAPTURE_IDLE, { generation: 12, bakeInk: false }, running({ generation: 12 })],
    ["no usable generation", CAPTURE_IDLE, { bakeInk: "yes" }, running({ generation: null })],
    [
      "a second start only changes the generation",
      running({ expectFreeze: true, frameReady: true }),
      4,
      running({ generation: 4, expectFreeze: true, frameReady: true }),
    ],
    ["a second start can turn the freeze on", running(), { generation: 3, bakeInk: true }, running({ expectFreeze: true })],
  ])("%s", (_case, before, payload, after) => {
    expect(captureStarted(before, payload)).toEqual(after);
  });

  it.each<[string, CaptureState, unknown]>([
    ["by its number", running(), 3],
    ["with the start's data", running({ expectFreeze: true, startData: { hoverRect: null } }), { generation: 3, bakeInk: true, windowRects: [] }],
    ["without the freeze it already keeps", running({ expectFreeze: true }), { generation: 3, bakeInk: false }],
  ])("the running capture heard of again %s is the same state", (_case, before, payload) => {
    expect(captureStarted(before, payload)).toBe(before);
  });

  it.each<[CaptureState, string]>([
    [CAPTURE_IDLE, "visible"],
    [running(), "hidden"],
    [running({ expectFreeze: true }), "frozen"],
    [running({ expectFreeze: true, frameReady: true }), "hidden"],
    [running({ expectFreeze: true, leftScreen: true }), "hidden"],
    [{ ...CAPTURE_IDLE, standby: 4 }, "hidden"],
  ])("drawing holder for %j is %s", (state, mode) => {
    expect(drawingHolderMode(state)).toBe(mode);
  });
});

describe("CaptureTracker", () => {
  let mock: MockBridge;
  let active: boolean;
  let tracker: CaptureTracker | null;
  let seen: CaptureState[];

  beforeEach(() => {
    vi.useFakeTimers();
    active = false;
    seen = [];
    tracker = null;
    mock = installMockBridge({ handlers: { capture_is_active: () => active } });
  });

  afterEach(() => {
    tracker?.stop();
    mock.uninstall();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  async function startTracker(): Promise<CaptureTracker> {
    tracker = new CaptureTracker((state) => seen.push(state));
    await tracker.start();
    await vi.advanceTimersByTimeAsync(0);
    return tracker;
  }

  const polls = () => mock.callsOf("capture_is_active").length;

  it("joins a capture that was already running when the page loaded", async () => {
    active = true;
    const t = await startTracker();
    expect(t.current).toEqual(running({ generation: null }));
  });

  it("polls every 500 ms; a poll ends a capture but never starts one", async () => {
    const t = await startTracker();
    expect(polls()).toBe(1);
    active = true;
    await vi.advanceTimersByTimeAsync(499);
    expect(polls()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(polls()).toBe(2);
    expect(t.current).toEqual(CAPTURE_IDLE);

    mock.emitFromNative("capture-started", { generation: 7, bakeInk: true });
    t.frameReady();
    expect(t.current).toEqual(running({ generation: 7, expectFreeze: true, frameReady: true }));
    await vi.advanceTimersByTimeAsync(500);
    expect(t.current.active).toBe(true);

    active = false;
    await vi.advanceTimersByTimeAsync(500);
    expect(polls()).toBe(4);
    expect(t.current).toEqual(CAPTURE_IDLE);
  });

  function gatePoll(): (answer: boolean) => void {
    let release!: (answer: boolean) => void;
    mock.handle("capture_is_active", () => new Promise<boolean>((resolve) => (release = resolve)));
    return (answer) => release(answer);
  }

  it("a first poll overtaken by a capture's end does not bring the capture back", async () => {
    const release = gatePoll();
    const t = new CaptureTracker((state) => seen.push(state));
    tracker = t;
    await t.start();
    mock.emitFromNative("capture-started", 4);
    mock.emitFromNative("capture-ended");
    release(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.current).toEqual(CAPTURE_IDLE);
  });

  it("a poll overtaken by a capture's start does not end it", async () => {
    const t = await startTracker();
    const release = gatePoll();
    await vi.advanceTimersByTimeAsync(500);
    mock.emitFromNative("capture-started", 9);
    release(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.current).toEqual(running({ generation: 9 }));
  });

  it("starts from the DOM event and ends on capture-ended", async () => {
    const t = await startTracker();
    window.dispatchEvent(new CustomEvent(NATIVE_DOM_EVENTS.captureStarted, { detail: { generation: 5, bakeInk: true } }));
    expect(t.current).toEqual(running({ generation: 5, expectFreeze: true }));
    mock.emitFromNative("capture-started", 5); // the same capture, announced a second time
    expect(t.current).toEqual(running({ generation: 5, expectFreeze: true }));
    mock.emitFromNative("capture-ended");
    expect(t.current).toEqual(CAPTURE_IDLE);
    // The second announcement renders nothing again.
    expect(seen.map((s) => s.active)).toEqual([true, false]);
  });

  it("a page taken off the screen for the grab never shows the drawing over the frozen image", async () => {
    const t = await startTracker();
    const visibility = vi.spyOn(document, "visibilityState", "get");
    const leaveScreen = () => {
      visibility.mockReturnValue("hidden");
      document.dispatchEvent(new Event("visibilitychange"));
      visibility.mockReturnValue("visible");
    };
    const bakingStart = (generation: number) =>
      window.dispatchEvent(new CustomEvent(NATIVE_DOM_EVENTS.captureStarted, { detail: { generation, bakeInk: true } }));

    // Off the screen with no capture asked for: the next capture keeps its drawing on top.
    leaveScreen();
    window.dispatchEvent(new CustomEvent(NATIVE_DOM_EVENTS.capturePrepare, { detail: { generation: 1 } }));
    bakingStart(1);
    expect(drawingHolderMode(t.current)).toBe("frozen");
    mock.emitFromNative("capture-ended");

    // Asked for the drawing, then hidden for the grab: shown again, the drawing stays away, also
    // before the start reaches the page.
    mock.emitFromNative("capture-prepare", { generation: 2 });
    expect(drawingHolderMode(t.current)).toBe("visible");
    leaveScreen();
    expect(drawingHolderMode(t.current)).toBe("hidden");
    bakingStart(2);
    expect(drawingHolderMode(t.current)).toBe("hidden");
    mock.emitFromNative("capture-ended");
    expect(drawingHolderMode(t.current)).toBe("visible");

    // A new capture starts afresh.
    window.dispatchEvent(new CustomEvent(NATIVE_DOM_EVENTS.capturePrepare, { detail: { generation: 3 } }));
    bakingStart(3);
    expect(drawingHolderMode(t.current)).toBe("frozen");
    mock.emitFromNative("capture-ended");

    // A capture that never started and whose end never came: the next poll brings the drawing back.
    mock.emitFromNative("capture-prepare", { generation: 4 });
    leaveScreen();
    await vi.advanceTimersByTimeAsync(500);
    expect(drawingHolderMode(t.current)).toBe("visible");
  });

  it("waits unseen for the next capture from the start and between captures, until the overlay shows for drawing", async () => {
    const t = await startTracker();
    // The page asks for the wait once, after it listens for both its messages: asked earlier,
    // the answer could come before the page hears it.
    const asked = mock.calls.findIndex((c) => c.cmd === "plugin:event|emit" && c.args.event === "capture-standby-request");
    const listened = (event: string) => mock.calls.findIndex((c) => c.cmd === "plugin:event|listen" && c.args.event === event);
    expect(asked).toBeGreaterThan(listened("capture-standby"));
    expect(asked).toBeGreaterThan(listened("capture-standby-ended"));
    expect(mock.callsOf("plugin:event|emit").filter((c) => c.args.event === "capture-standby-request")).toHaveLength(1);
    mock.emitFromNative("capture-standby", { generation: 1 });
    expect(t.current).toEqual({ ...CAPTURE_IDLE, standby: 1 });
    mock.emitFromNative("capture-started", 5);
    // Heard while the capture runs (a late one), the wait changes nothing.
    mock.emitFromNative("capture-standby", { generation: 6 });
    expect(t.current).toEqual(running({ generation: 5 }));
    mock.emitFromNative("capture-ended");
    mock.emitFromNative("capture-standby", { generation: 6 });
    expect(t.current).toEqual({ ...CAPTURE_IDLE, standby: 6 });
    // A poll that finds no capture keeps the wait.
    await vi.advanceTimersByTimeAsync(500);
    expect(t.current.standby).toBe(6);
    // The next capture takes over from it.
    mock.emitFromNative("capture-started", 6);
    expect(t.current).toEqual(running({ generation: 6 }));
    mock.emitFromNative("capture-ended");
    mock.emitFromNative("capture-standby", 7);
    mock.emitFromNative("capture-standby-ended");
    expect(t.current).toEqual(CAPTURE_IDLE);
    expect(drawingHolderMode(t.current)).toBe("visible");
  });

  it("ignores poll failures and goes on polling", async () => {
    mock.handle("capture_is_active", () => Promise.reject("Command capture_is_active not found"));
    const t = await startTracker();
    await vi.advanceTimersByTimeAsync(1000);
    expect(polls()).toBe(3);
    expect(t.current).toEqual(CAPTURE_IDLE);
  });

  it("without the event listeners, reports it and still follows captures", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    mock.handle("plugin:event|listen", () => {
      throw "Command plugin:event|listen not allowed by ACL";
    });
    const t = await startTracker();
    expect(consoleError).toHaveBeenCalledWith(
      "Failed to arm capture listeners:",
      "Command plugin:event|listen not allowed by ACL",
    );
    window.dispatchEvent(new CustomEvent(NATIVE_DOM_EVENTS.captureStarted, { detail: 2 }));
    expect(t.current.active).toBe(true);
    await vi.advanceTimersByTimeAsync(500);
    expect(t.current.active).toBe(false);
  });

  it("stop removes the listeners and the poll timer", async () => {
    const t = await startTracker();
    expect(mock.listenerIds("capture-started")).toHaveLength(1);
    t.stop();
    await mock.settle();
    expect(mock.listenerIds("capture-started")).toEqual([]);
    expect(mock.listenerIds("capture-ended")).toEqual([]);
    window.dispatchEvent(new CustomEvent(NATIVE_DOM_EVENTS.captureStarted, { detail: 1 }));
    await vi.advanceTimersByTimeAsync(2000);
    expect(polls()).toBe(1);
    expect(seen).toEqual([]);
  });
});
