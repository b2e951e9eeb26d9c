import { afterEach, describe, expect, it } from "vitest";
import { installMockBridge, type MockBridge } from "../bridge/mock";
import type { LogicalPosition, LogicalSize } from "../bridge";
import { ToolbarController, type PanelBox, type ToolbarDeps, type ToolbarPageView } from "./toolbarController";
import { resetSentToolbarPositions } from "./toolbarPosition";
import { createHoverTracker, type GeometryWindow } from "./toolbarWindowGeometry";

const MONITOR = { left: 0, top: 0, width: 1280, height: 720 };
const SYNC = {
  currentTool: "rect",
  currentColor: "#FF0000",
  lineWidth: 6,
  textOutline: null,
  whiteboardMode: false,
  penetrationMode: false,
  canUndo: true,
  canRedo: false,
  canClear: true,
};

let mock: MockBridge;
let controller: ToolbarController | null = null;

afterEach(() => {
  controller?.unmount();
  controller = null;
  mock?.uninstall();
});

/** The toolbar page on the mock host, its window at scale 1 at (x, y); `visibility` is the configuration's. */
function mount(visibility: "always" | "space" = "space", x = 100, y = 100) {
  // No place remembered from an earlier case.
  localStorage.clear();
  resetSentToolbarPositions();
  mock = installMockBridge({
    label: "toolbar",
    handlers: {
      get_config: () => ({ general: { toolbarVisibility: visibility }, shortcuts: { clearDrawing: "Ctrl+Shift+X" } }),
      get_overlay_monitor_logical_bounds: () => MONITOR,
      suppress_penetration: () => null,
      set_toolbar_popup: () => null,
      raise_toolbar: () => null,
      save_toolbar_position: () => null,
      toggle_penetration_mode: () => null,
    },
  });
  const win = { x, y, height: 234, drags: 0, moves: [] as string[], sizes: [] as string[] };
  const window_: GeometryWindow = {
    outerPosition: async () => ({ x: win.x, y: win.y }),
    outerSize: async () => ({ width: 320, height: win.height }),
    scaleFactor: async () => 1,
    setPosition: async (p: LogicalPosition) => {
      win.moves.push(`${p.x},${p.y}`);
      win.x = p.x;
      win.y = p.y;
    },
    setSize: async (s: LogicalSize) => {
      win.sizes.push(`${s.width}x${s.height}`);
      win.height = s.height;
    },
    startDragging: async () => void win.drags++,
  };
  const frames: (() => void)[] = [];
  const hovers: boolean[] = [];
  let panel: PanelBox | null = { left: 0, top: 0, right: 320, bottom: 200, height: 200 };
  let view: ToolbarPageView | null = null;
  const deps: ToolbarDeps = {
    window: window_,
    target: window,
    panel: () => panel,
    onNextFrame(callback) {
      frames.push(callback);
      return () => {
        const at = frames.indexOf(callback);
        if (at >= 0) frames.splice(at, 1);
      };
    },
    watchPanelSize: () => () => {},
    hover: createHoverTracker((h) => hovers.push(h)),
  };
  const c = new ToolbarController({ publish: (next) => (view = next) }, deps);
  controller = c;
  c.mount();
  const settle = async () => {
    for (let i = 0; i < 6; i++) {
      await mock.settle();
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  };
  const runFrames = async () => {
    frames.splice(0).forEach((run) => run());
    await settle();
  };
  return {
    c,
    win,
    frames,
    hovers,
    settle,
    runFrames,
    setPanel: (box: PanelBox | null) => (panel = box),
    view: () => view ?? c.state,
    /** What went to the host since `from`: emitted events by name, other commands by theirs. */
    sent: (from = 0) =>
      mock.calls
        .slice(from)
        .filter((call) => call.cmd !== "plugin:event|listen")
        .map((call) => (call.cmd === "plugin:event|emit" ? `emit ${call.args.event}` : call.cmd)),
  };
}

function key(init: KeyboardEventInit, target: EventTarget = window) {
  target.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
}

describe("ToolbarController", () => {
  it("asks the overlay page for its state once it listens, mirrors a state that checks out and ignores one that does not", async () => {
    const t = mount();
    await t.settle();
    const sent = t.sent();
    expect(sent).toContain("emit overlay-state-request");
    // Every listener is registered before the request goes out.
    const request = mock.calls.findIndex((call) => call.cmd === "plugin:event|emit" && call.args.event === "overlay-state-request");
    expect(mock.calls.slice(request).some((call) => call.cmd === "plugin:event|listen")).toBe(false);
    expect(t.view().panel.clearShortcut).toBe("Ctrl+Shift+X");

    mock.emitFromNative("overlay-state-sync", SYNC);
    await t.settle();
    const panel = t.view().panel;
    expect([panel.currentTool, panel.currentColor, panel.lineWidth, panel.canUndo, panel.canClear]).toEqual(["rect", "#FF0000", 6, true, true]);
    expect(panel.textOutline.enabled).toBe(false);

    for (const bad of [null, { ...SYNC, currentTool: "chisel" }, { ...SYNC, lineWidth: -1 }, { ...SYNC, canUndo: "yes" }]) {
      mock.emitFromNative("overlay-state-sync", bad);
      await t.settle();
      expect(t.view().panel).toBe(panel);
    }
  });

  it("shows the page only while the overlay is drawing or click-through, and flags click-through", async () => {
    const t = mount();
    await t.settle();
    const cases: Array<[unknown, boolean, boolean]> = [
      ["drawing", true, false],
      ["penetration", true, true],
      ["preserved", false, false],
      ["bogus", false, false], // not a mode: nothing changes
      ["hidden", false, false],
      ["drawing", true, false],
    ];
    for (const [mode, visible, clickThrough] of cases) {
      mock.emitFromNative("overlay-mode-changed", mode);
      await t.settle();
      expect([t.view().visible, t.view().panel.penetrationMode], String(mode)).toEqual([visible, clickThrough]);
    }
  });

  it("puts a pinned toolbar back inside the overlay's monitor when drawing starts from hidden, and a pop-up not", async () => {
    for (const [visibility, moved] of [["always", true], ["space", false]] as const) {
      const t = mount(visibility, 5000, 100);
      await t.settle();
      t.win.moves.length = 0;
      mock.emitFromNative("overlay-mode-changed", "drawing");
      await t.settle();
      expect(t.win.moves.length > 0, visibility).toBe(moved);
      if (moved) expect(t.win.x).toBeLessThanOrEqual(MONITOR.width - 320);
      // Back from click-through the toolbar stays where the user left it.
      t.win.x = 5000;
      t.win.moves.length = 0;
      mock.emitFromNative("overlay-mode-changed", "penetration");
      mock.emitFromNative("overlay-mode-changed", "drawing");
      await t.settle();
      expect(t.win.moves, visibility).toEqual([]);
      controller?.unmount();
      mock.uninstall();
    }
  });

  it("collapses the expanded panel when the pinning changes, and measures the panel once per frame", async () => {
    const t = mount("space");
    await t.settle();
    await t.runFrames();
    t.c.toggleExpanded();
    expect(t.view().panel.expanded).toBe(true);
    expect(t.hovers).toEqual([true]);

    mock.emitFromNative("config-changed", { general: { toolbarVisibility: "space" }, shortcuts: {} });
    await t.settle();
    expect(t.view().panel.expanded).toBe(true); // the same pinning keeps the layout
    mock.emitFromNative("config-changed", { general: { toolbarVisibility: "always" }, shortcuts: {} });
    await t.settle();
    expect([t.view().panel.pinned, t.view().panel.expanded, t.view().panel.clearShortcut]).toEqual([true, false, "Ctrl+Shift+X"]);

    // Two requests before a frame: one measurement, at the panel's height then.
    t.win.sizes.length = 0;
    mock.emitFromNative("toolbar-window-positioned", null);
    await t.settle();
    t.setPanel({ left: 0, top: 0, right: 320, bottom: 300, height: 300 });
    t.c.toggleExpanded();
    expect(t.frames.length).toBe(1);
    await t.runFrames();
    expect(t.win.sizes).toEqual(["320x300"]);
  });

  it("sends the copy and paste keys to the overlay page, and Space closes only a pop-up toolbar, in order", async () => {
    const cases: Array<{ name: string; visibility: "always" | "space"; init: KeyboardEventInit; field?: boolean; sent: string[] }> = [
      { name: "copy", visibility: "space", init: { key: "c", code: "KeyC", ctrlKey: true }, sent: ["emit toolbar-action"] },
      { name: "paste", visibility: "always", init: { key: "v", code: "KeyV", ctrlKey: true }, sent: ["emit toolbar-action"] },
      {
        name: "Space in a pop-up",
        visibility: "space",
        init: { key: " ", code: "Space" },
        sent: ["emit toolbar-dragging", "set_toolbar_popup", "emit toolbar-window-closed"],
      },
      { name: "Space while pinned", visibility: "always", init: { key: " ", code: "Space" }, sent: [] },
      { name: "Space in a text field", visibility: "space", init: { key: " ", code: "Space" }, field: true, sent: [] },
    ];
    for (const c of cases) {
      const t = mount(c.visibility);
      await t.settle();
      const from = mock.calls.length;
      const input = document.createElement("input");
      document.body.append(input);
      key(c.init, c.field ? input : window);
      await t.settle();
      expect(t.sent(from), c.name).toEqual(c.sent);
      input.remove();
      controller?.unmount();
      mock.uninstall();
    }
    const copy = mount();
    await copy.settle();
    key({ key: "c", code: "KeyC", ctrlKey: true });
    await copy.settle();
    expect(mock.callsOf("plugin:event|emit").find((call) => call.args.event === "toolbar-action")?.args.payload).toEqual({ type: "copyShortcut" });
  });

  it("hands a drag of the grip to the host and, on release, keeps the toolbar inside the monitor and stops the drag before the pointer-up", async () => {
    const t = mount("always", 1100, 100);
    await t.settle();
    expect(t.c.gripDown(2, 10, 10)).toBe(false);
    await t.settle();
    expect(t.win.drags).toBe(0);

    const from = mock.calls.length;
    expect(t.c.gripDown(0, 10, 10)).toBe(true);
    await t.settle();
    expect(t.win.drags).toBe(1);
    expect(mock.callsOf("suppress_penetration").at(-1)?.args).toEqual({ durationMs: 1600 });
    t.win.moves.length = 0;
    window.dispatchEvent(new PointerEvent("pointerup", { bubbles: true }));
    await t.settle();
    const sent = t.sent(from);
    expect(sent[0]).toBe("emit toolbar-dragging");
    expect(sent.filter((s) => s === "emit toolbar-dragging").length).toBe(3); // on, off at the release, off with the pointer-up
    expect(sent.indexOf("emit toolbar-pointer-up")).toBeGreaterThan(sent.lastIndexOf("emit toolbar-dragging"));
    expect(sent).toContain("raise_toolbar");
    // Dropped partly off the monitor: moved back in.
    expect(t.win.moves.length).toBe(1);
    expect(t.win.x + 320).toBeLessThanOrEqual(MONITOR.width);
  });

  it("lets nothing on the page be selected or dragged as content, except inside a text field", async () => {
    const t = mount("always");
    await t.settle();
    const grip = document.createElement("div");
    const input = document.createElement("input");
    document.body.append(grip, input);
    const cases: Array<[string, Element, boolean]> = [
      ["selectstart", grip, true],
      ["dragstart", grip, true],
      ["selectstart", input, false],
    ];
    for (const [type, at, refused] of cases) {
      const event = new Event(type, { bubbles: true, cancelable: true });
      at.dispatchEvent(event);
      expect(event.defaultPrevented, `${type} on ${at.tagName}`).toBe(refused);
    }
    grip.remove();
    input.remove();
  });

  it("leaves click-through alone over the whiteboard, and stops following everything once unmounted", async () => {
    const t = mount();
    await t.settle();
    t.c.togglePenetration();
    mock.emitFromNative("overlay-state-sync", { ...SYNC, whiteboardMode: true });
    await t.settle();
    t.c.togglePenetration();
    await t.settle();
    expect(mock.callsOf("toggle_penetration_mode").length).toBe(1);

    t.c.unmount();
    await t.settle();
    expect(mock.listenerIds("overlay-state-sync")).toEqual([]);
    const from = mock.calls.length;
    key({ key: "c", code: "KeyC", ctrlKey: true });
    mock.emitFromNative("overlay-mode-changed", "hidden");
    await t.settle();
    expect(t.sent(from)).toEqual([]);
    expect(t.view().visible).toBe(true);
  });
});
