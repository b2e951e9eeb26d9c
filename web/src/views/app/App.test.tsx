import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "./App";
import { installMockBridge, type MockBridge, type MockHandler } from "../../bridge/mock";
import { pendingWorkDone } from "../../page/testing/pendingWork";
import { captureMarker } from "../../capture/captureMessages";

const flags = vi.hoisted(() => ({ breakSettings: false }));

vi.mock("../settings/SettingsView", () => ({
  default: function SettingsView() {
    if (flags.breakSettings) throw new Error("settings page broke");
    return <div data-view="settings" />;
  },
}));

// A capture layer that can report its frozen image on demand.
vi.mock("../capture/CaptureOverlay", () => ({
  CaptureOverlay: (props: { generation: number | null; expectFreeze: boolean; onFrameReady: () => void }) => (
    <button
      data-view="capture"
      data-generation={String(props.generation)}
      data-expect-freeze={String(props.expectFreeze)}
      onClick={props.onFrameReady}
    />
  ),
}));

let mock: MockBridge;
let root: HTMLElement;

function mount(hash: string, handlers: Record<string, MockHandler> = {}): void {
  window.location.hash = hash;
  mock = installMockBridge({
    handlers: {
      get_config: () => ({ general: { theme: "dark" } }),
      capture_is_active: () => false,
      reveal_settings_window: () => null,
      ...handlers,
    },
  });
  act(() => render(<App />, root));
}

const view = (name: string) => root.querySelector<HTMLElement>(`[data-view="${name}"]`);
const holder = () => root.querySelector<HTMLElement>(".drawing-holder")!;

// The drawing view's module is large: loaded once up front, it mounts at once in the tests.
beforeAll(() => import("../overlay/DrawingOverlay"), 60_000);

beforeEach(() => {
  root = document.createElement("div");
  document.body.append(root);
  document.documentElement.className = "";
  delete document.documentElement.dataset.theme;
  flags.breakSettings = false;
});

afterEach(async () => {
  act(() => render(null, root));
  vi.useRealTimers();
  // The drawing page's layout settle may still wait on frames and timers: let it end while the
  // window is still whole.
  await pendingWorkDone();
  root.remove();
  mock.uninstall();
  vi.restoreAllMocks();
});

describe("routes", () => {
  it.each([
    ["", "drawing"],
    ["#", "drawing"],
    ["#unknown", "drawing"],
    ["#Settings", "drawing"],
    ["#settings", "settings"],
    ["#settings/snapshots", "settings"],
    ["#toolbar", "toolbar"],
    ["#toolbar-standalone", "toolbar"],
    ["#pin", "pin"],
    ["#pin/warm", "pin"],
    ["#pin/7", "pin"],
  ])("%j shows the %s view", async (hash, name) => {
    mount(hash);
    // The first import of a view's module can take a while on a loaded machine.
    await vi.waitFor(() => expect(view(name)).not.toBeNull(), { timeout: 10_000 });
    const shown = ["drawing", "settings", "toolbar", "pin", "capture"].filter((n) => view(n));
    expect(shown).toEqual([name]);
    expect(document.documentElement.classList.contains("settings")).toBe(name === "settings");
  });

  it("keeps its route when the fragment changes later", async () => {
    mount("#toolbar");
    await vi.waitFor(() => expect(view("toolbar")).not.toBeNull());
    window.location.hash = "#settings";
    act(() => render(<App />, root));
    expect(view("toolbar")).not.toBeNull();
    expect(view("settings")).toBeNull();
  });
});

describe("overlay route", () => {
  it("keeps the drawing on top and untouchable until the frozen image shows", async () => {
    mount("");
    await vi.waitFor(() => expect(view("drawing")).not.toBeNull(), { timeout: 10_000 });
    await vi.waitFor(() => expect(mock.listenerIds("capture-ended")).toHaveLength(1));
    expect(holder().dataset.mode).toBe("visible");
    expect(view("capture")).toBeNull();

    act(() => void mock.emitFromNative("capture-started", { generation: 12, bakeInk: true }));
    expect(view("capture")!.dataset).toMatchObject({ generation: "12", expectFreeze: "true" });
    expect(holder().dataset.mode).toBe("frozen");
    expect(holder().style.position).toBe("fixed");
    expect(holder().style.zIndex).toBe("2147483646");
    expect(holder().style.pointerEvents).toBe("none");
    expect(view("drawing")!.dataset.captureActive).toBe("true");

    act(() => view("capture")!.click());
    expect(holder().dataset.mode).toBe("hidden");
    expect(holder().style.display).toBe("none");
    expect(view("drawing")).not.toBeNull(); // still mounted, state kept

    act(() => void mock.emitFromNative("capture-ended"));
    expect(view("capture")).toBeNull();
    expect(holder().dataset.mode).toBe("visible");
    expect(view("drawing")!.dataset.captureActive).toBe("false");
  });

  it("hides the drawing at once for a capture without ink baking", async () => {
    mount("");
    await vi.waitFor(() => expect(mock.listenerIds("capture-ended")).toHaveLength(1));
    act(() => void mock.emitFromNative("capture-started", 12));
    expect(view("capture")!.dataset).toMatchObject({ generation: "12", expectFreeze: "false" });
    expect(holder().dataset.mode).toBe("hidden");
  });

  it("paints the next capture's first picture while the layer waits unseen, and leaves it for drawing", async () => {
    mount("");
    await vi.waitFor(() => expect(mock.listenerIds("capture-standby-ended")).toHaveLength(1));
    act(() => void mock.emitFromNative("capture-started", 12));
    act(() => void mock.emitFromNative("capture-ended"));
    act(() => void mock.emitFromNative("capture-standby", { generation: 13 }));
    // The dim, the hint and capture 13's marker, with no drawing over them.
    const standby = view("capture-standby")!;
    expect(standby.dataset.generation).toBe("13");
    expect(standby.querySelector(".capture-dim")).not.toBeNull();
    expect(standby.querySelector(".capture-hint")).not.toBeNull();
    const cells = [...standby.querySelectorAll<HTMLElement>(".capture-marker span")].map((c) => c.style.background);
    expect(cells).toEqual(captureMarker(13));
    expect(holder().dataset.mode).toBe("hidden");

    // Capture 13 takes over from its picture.
    act(() => void mock.emitFromNative("capture-started", 13));
    expect(view("capture-standby")).toBeNull();
    expect(view("capture")!.dataset.generation).toBe("13");
    act(() => void mock.emitFromNative("capture-ended"));
    act(() => void mock.emitFromNative("capture-standby", 14));
    expect(view("capture-standby")).not.toBeNull();

    // The overlay is about to show for drawing: the drawing is back, the picture gone.
    act(() => void mock.emitFromNative("capture-standby-ended"));
    expect(view("capture-standby")).toBeNull();
    expect(holder().dataset.mode).toBe("visible");
  });

  it("stops polling and listening when unmounted", async () => {
    mount("");
    await vi.waitFor(() => expect(mock.listenerIds("capture-ended")).toHaveLength(1));
    act(() => render(null, root));
    await mock.settle();
    expect(mock.listenerIds("capture-started")).toEqual([]);
    expect(mock.listenerIds("capture-ended")).toEqual([]);
  });
});

describe("settings route", () => {
  it("marks the document dark before anything renders", () => {
    mount("#settings", { get_config: () => new Promise(() => {}) });
    expect(document.documentElement.classList.contains("settings")).toBe(true);
    expect(document.documentElement.dataset.theme).toBe("dark");
  });

  it.each<[string, MockHandler, boolean, string]>([
    ["light", () => ({ general: { theme: "light" } }), false, "light"],
    ["system, dark preferred", () => ({ general: { theme: "system" } }), true, "dark"],
    ["system, light preferred", () => ({ general: { theme: "system" } }), false, "light"],
    ["unknown theme", () => ({ general: { theme: "blue" } }), false, "dark"],
    ["no configuration", () => Promise.reject("IO error: gone"), false, "dark"],
  ])("applies the configured theme: %s", async (_case, getConfig, prefersDark, theme) => {
    vi.stubGlobal("matchMedia", (query: string) => ({ matches: prefersDark && query.includes("dark") }));
    mount("#settings", { get_config: getConfig });
    await vi.waitFor(() => expect(mock.callsOf("reveal_settings_window")).not.toHaveLength(0));
    expect(document.documentElement.dataset.theme).toBe(theme);
    vi.unstubAllGlobals();
  });

  it("retries the reveal after 40 and 80 ms, then reveals again once the page has rendered", async () => {
    vi.useFakeTimers();
    const revealedAt: number[] = [];
    let failures = 2;
    mount("#settings", {
      reveal_settings_window: () => {
        revealedAt.push(Date.now());
        if (failures-- > 0) throw "Window error: settings window not ready";
        return null;
      },
    });
    const start = Date.now();
    await vi.advanceTimersByTimeAsync(0);
    expect(revealedAt.map((t) => t - start)).toEqual([0]);
    await vi.advanceTimersByTimeAsync(39);
    expect(revealedAt).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await vi.advanceTimersByTimeAsync(80);
    expect(revealedAt.map((t) => t - start)).toEqual([0, 40, 120]);
    // Then the module loads, the page renders, and the next animation frame reveals again.
    await vi.waitFor(() => expect(view("settings")).not.toBeNull());
    await vi.advanceTimersByTimeAsync(20);
    expect(revealedAt).toHaveLength(4);
  });

  it("reports a reveal that keeps failing and still loads the page", async () => {
    vi.useFakeTimers();
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    mount("#settings", { reveal_settings_window: () => Promise.reject("Window error: no window") });
    await vi.advanceTimersByTimeAsync(120);
    expect(mock.callsOf("reveal_settings_window")).toHaveLength(3);
    expect(consoleError).toHaveBeenCalledWith("Failed to reveal settings window:", "Window error: no window");
    await vi.advanceTimersByTimeAsync(200);
    expect(view("settings")).not.toBeNull();
    expect(mock.callsOf("reveal_settings_window")).toHaveLength(6);
    expect(consoleError).toHaveBeenCalledTimes(2);
  });

  it("reports a settings page that fails to render", async () => {
    flags.breakSettings = true;
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    mount("#settings");
    await vi.waitFor(() =>
      expect(consoleError).toHaveBeenCalledWith("Failed to load settings view:", expect.objectContaining({ message: "settings page broke" })),
    );
    expect(view("settings")).toBeNull();
    expect(mock.callsOf("reveal_settings_window")).toHaveLength(1);
  });
});
