import { afterEach, describe, expect, it, vi } from "vitest";
import { installMockBridge, type MockBridge } from "../bridge/mock";
import { answerOr, ignoreFailure } from "./failures";
import { waitForFrames, type FrameClock } from "./frames";
import { Subscriptions } from "./subscriptions";
import { ToastTimer } from "./toastTimer";

let mock: MockBridge | null = null;
afterEach(() => {
  mock?.uninstall();
  mock = null;
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("Subscriptions", () => {
  it("follows native events and DOM events until disposed, then removes both", async () => {
    mock = installMockBridge();
    const subs = new Subscriptions();
    const seen: unknown[] = [];
    expect(await subs.listen("config-changed", (payload) => seen.push(payload))).toBe(true);
    subs.on(window, "tindrelo-pin-retry", () => seen.push("dom"));
    mock.emitFromNative("config-changed", { general: {} });
    window.dispatchEvent(new CustomEvent("tindrelo-pin-retry"));
    await mock.settle();
    await Promise.resolve();
    expect(seen).toEqual([{ general: {} }, "dom"]);

    subs.dispose();
    await mock.settle();
    expect(mock.listenerIds("config-changed")).toEqual([]);
    window.dispatchEvent(new CustomEvent("tindrelo-pin-retry"));
    expect(seen).toHaveLength(2);
  });

  it("undoes a registration that completes after dispose, and runs late stops at once", async () => {
    mock = installMockBridge();
    const subs = new Subscriptions();
    const listening = subs.listen("capture-started", () => {});
    subs.dispose();
    expect(await listening).toBe(false);
    await mock.settle();
    expect(mock.listenerIds("capture-started")).toEqual([]);
    const stop = vi.fn();
    subs.add(stop);
    expect(stop).toHaveBeenCalledOnce();
  });

  it("writes a failed registration to the console once, unless already disposed", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const live = new Subscriptions();
    expect(await live.listen("switch-tab", () => {})).toBe(false); // no host at all
    expect(error).toHaveBeenCalledOnce();
    expect(String(error.mock.calls[0][0])).toBe("Failed to listen for switch-tab:");
    const gone = new Subscriptions();
    const pending = gone.listen("switch-tab", () => {});
    gone.dispose();
    await pending;
    expect(error).toHaveBeenCalledOnce();
  });
});

/** A clock whose frames and timers run when the test says. */
function manualClock() {
  let next = 1;
  const frames = new Map<number, FrameRequestCallback>();
  const timers = new Map<number, () => void>();
  const clock: FrameClock = {
    requestAnimationFrame: (callback) => (frames.set(next, callback), next++),
    cancelAnimationFrame: (id) => void frames.delete(id),
    setTimeout: (callback) => (timers.set(next, callback), next++),
    clearTimeout: (id) => void timers.delete(id),
  };
  return {
    clock,
    frame() {
      const due = [...frames.values()];
      frames.clear();
      for (const callback of due) callback(0);
    },
    timeout() {
      const due = [...timers.values()];
      timers.clear();
      for (const callback of due) callback();
    },
    pending: () => frames.size + timers.size,
  };
}

describe("waitForFrames", () => {
  const settled = async (wait: Promise<void>) => {
    let done = false;
    void wait.then(() => (done = true));
    await Promise.resolve();
    await Promise.resolve();
    return done;
  };

  it.each([
    { frames: 1, timeoutMs: undefined, framesRun: 1, timedOut: false, resolves: true },
    { frames: 2, timeoutMs: undefined, framesRun: 1, timedOut: false, resolves: false },
    { frames: 2, timeoutMs: 120, framesRun: 2, timedOut: false, resolves: true },
    { frames: 2, timeoutMs: 120, framesRun: 1, timedOut: true, resolves: true },
    { frames: 1, timeoutMs: undefined, framesRun: 0, timedOut: true, resolves: false },
  ])("$frames frame(s), time-out $timeoutMs: $framesRun frame(s), timed out $timedOut", async (c) => {
    const m = manualClock();
    const wait = waitForFrames(c.frames, c.timeoutMs, m.clock);
    for (let i = 0; i < c.framesRun; i++) m.frame();
    if (c.timedOut) m.timeout();
    expect(await settled(wait)).toBe(c.resolves);
    // Whatever resolved it, nothing is left behind to fire later.
    if (c.resolves) expect(m.pending()).toBe(0);
  });
});

describe("ToastTimer", () => {
  it("shows the latest toast for its full time, and a dismissal ends it at once", () => {
    vi.useFakeTimers();
    const changes: (string | null)[] = [];
    const toast = new ToastTimer<string>((value) => changes.push(value));
    toast.show("Copied", 1200);
    vi.advanceTimersByTime(1000);
    toast.show("Saved", 1200);
    vi.advanceTimersByTime(1000);
    expect(toast.current).toBe("Saved");
    vi.advanceTimersByTime(200);
    expect(changes).toEqual(["Copied", "Saved", null]);

    toast.show("Zoom 112%", 1200);
    toast.dismiss();
    toast.dismiss();
    vi.advanceTimersByTime(5000);
    expect(changes).toEqual(["Copied", "Saved", null, "Zoom 112%", null]);
  });

  it("says nothing more once disposed", () => {
    vi.useFakeTimers();
    const onChange = vi.fn();
    const toast = new ToastTimer<string>(onChange);
    toast.show("Copied", 1200);
    toast.dispose();
    vi.advanceTimersByTime(5000);
    expect(onChange).toHaveBeenCalledTimes(1);
  });
});

describe("expected failures", () => {
  it("drop the failure silently, or answer the fallback", async () => {
    const error = vi.spyOn(console, "error");
    const rejected = () => Promise.reject(new Error("window gone"));
    void ignoreFailure(rejected());
    expect(await answerOr(rejected(), true)).toBe(true);
    expect(await answerOr(Promise.resolve(false), true)).toBe(false);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(error).not.toHaveBeenCalled();
  });
});
