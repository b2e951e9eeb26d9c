import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installMockBridge, type MockBridge } from "../../bridge/mock";
import { nativeConfig } from "../../config/testing/nativeConfig";
import { inkTaperEnabled, setInkTaperEnabled } from "../../drawing/engine/inkTaper";
import DrawingOverlay from "./DrawingOverlay";
import { pendingWorkDone } from "../../page/testing/pendingWork";

let mock: MockBridge;

beforeEach(() => {
  mock = installMockBridge({ handlers: { append_diagnostic_event: () => null } });
});

let root: HTMLElement;

beforeEach(() => {
  root = document.createElement("div");
  document.body.append(root);
});

afterEach(async () => {
  act(() => render(null, root));
  // A layout settle still running when the page goes waits on frames and timers: let it end while
  // the window is still whole.
  await pendingWorkDone();
  root.remove();
  mock.uninstall();
});

describe("DrawingOverlay", () => {
  it("asks for the mode once it listens, and journals each change with the mode it left", async () => {
    act(() => render(<DrawingOverlay captureActive={false} />, root));
    await vi.waitFor(() => expect(mock.listenerIds("overlay-mode-changed")).toHaveLength(1));
    // A shortcut pressed while the page loaded is answered again on this request.
    const requests = () => mock.callsOf("plugin:event|emit").filter((call) => call.args.event === "overlay-mode-request");
    await vi.waitFor(() => expect(requests()).toHaveLength(1));
    act(() => void mock.emitFromNative("overlay-mode-changed", "drawing"));
    act(() => void mock.emitFromNative("overlay-mode-changed", "penetration"));
    await mock.settle();
    const events = mock.callsOf("append_diagnostic_event").map((call) => call.args.event as Record<string, unknown>);
    expect(events.map((e) => [e.category, e.message, e.detail])).toEqual([
      ["session", "overlay mode changed", { from: "hidden", to: "drawing" }],
      ["session", "overlay mode changed", { from: "drawing", to: "penetration" }],
    ]);
    expect(root.querySelector("[data-view=drawing]")?.getAttribute("data-mode")).toBe("penetration");
  });

  it("keeps the drawing layer's cursor through click-through, so that coming back sets no new one", async () => {
    act(() => render(<DrawingOverlay captureActive={false} />, root));
    await vi.waitFor(() => expect(mock.listenerIds("overlay-mode-changed")).toHaveLength(1));
    const layer = () => root.querySelector<HTMLElement>("[data-view=drawing]")!;
    act(() => void mock.emitFromNative("overlay-mode-changed", "drawing"));
    await mock.settle();
    const pen = layer().style.cursor;
    expect(pen).toContain("url(");
    for (const mode of ["penetration", "drawing"]) {
      act(() => void mock.emitFromNative("overlay-mode-changed", mode));
      await mock.settle();
      expect([mode, layer().style.cursor, document.documentElement.style.cursor]).toEqual([mode, pen, pen]);
    }
  });

  // A user who double-clicks with the text tool and types at once: the first keys come before the
  // box has opened, the next before the editor has the keyboard. Each is a tool's key elsewhere
  // (N the stamp, E the next colour, X click-through, T the text tool).
  it("types every key after the double-click into the opening text box, none taken as a shortcut", async () => {
    mock.handle("save_snapshot", () => ({ saved: true }));
    act(() => render(<DrawingOverlay captureActive={false} />, root));
    await vi.waitFor(() => expect(mock.listenerIds("overlay-mode-changed")).toHaveLength(1));
    act(() => void mock.emitFromNative("overlay-mode-changed", "drawing"));
    await mock.settle();
    const key = (k: string, init: KeyboardEventInit = {}) => window.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...init }));
    key("t");
    const canvas = root.querySelector<HTMLCanvasElement>("[data-canvas=preview]")!;
    canvas.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, button: 0, clientX: 120, clientY: 90 }));
    for (const k of ["n", "e", "X", "t"]) key(k, { shiftKey: k === "X" });
    await new Promise((r) => setTimeout(r, 0));
    const box = root.querySelector<HTMLTextAreaElement>("textarea[data-text-input]")!;
    expect(document.activeElement).toBe(box);
    // Keys that still reach the page land at the caret.
    for (const k of ["Backspace", "T", " ", "1"]) key(k, { shiftKey: k === "T" });
    expect(box.value).toBe("neXT 1");
    expect(mock.callsOf("toggle_penetration_mode")).toEqual([]);

    act(() => void mock.emitFromNative("scorvel:quitting", null));
    await vi.waitFor(() => expect(mock.callsOf("save_snapshot")).toHaveLength(1));
    const kept = JSON.parse(String(mock.callsOf("save_snapshot")[0].args.data)) as { tool: string; text?: string; color: string }[];
    expect(kept.map((r) => [r.tool, r.text])).toEqual([["text", "neXT 1"]]);
  });

  // Every way out of drawing, every clear and every capture keeps the text typed into an open box:
  // it joins the drawing before the box goes, so the snapshot taken on the way holds it with the
  // ink drawn before, and no box is left open to take the next keys.
  type WayOut = (page: { keep: boolean; key(k: string): void; rerender(captureActive: boolean): void }) => void;
  const toMode = (mode: string): WayOut => () => void mock.emitFromNative("overlay-mode-changed", mode);
  const escTwice: WayOut = ({ key }) => {
    // The keys reach the page, as they do while the box has not taken the keyboard yet.
    key("Escape");
    key("Escape");
  };
  it.each<[string, boolean, WayOut]>([
    ["click-through on", false, toMode("penetration")],
    ["the toggle (shortcut, tray or a second launch), keep drawings off", false, toMode("hidden")],
    ["the toggle (shortcut, tray or a second launch), keep drawings on", true, toMode("preserved")],
    ["Esc, keep drawings off", false, escTwice],
    ["Esc, keep drawings on", true, escTwice],
    ["the window manager's close, keep drawings on", true, toMode("hidden")],
    ["the clear shortcut", false, () => void mock.emitFromNative("clear-drawing", true)],
    [
      "a capture",
      false,
      ({ rerender }) => {
        void mock.emitFromNative("capture-prepare", { generation: 7 });
        rerender(true);
        rerender(false);
      },
    ],
  ])("%s keeps the typed text in the drawing and leaves no box open", async (_, keep, wayOut) => {
    mock.handle("get_config", () => nativeConfig({ general: { preserveDrawings: keep } }));
    mock.handle("save_snapshot", () => ({ saved: true }));
    mock.handle("set_whiteboard_mode", () => null);
    mock.handle("raise_toolbar", () => null);
    mock.handle("submit_capture_ink", () => null);
    mock.handle("get_overlay_pointer_position", () => ({ x: 0, y: 0 }));
    mock.handle("exit_drawing", () => {
      void mock.emitFromNative("overlay-mode-changed", keep ? "preserved" : "hidden");
      return null;
    });
    act(() => render(<DrawingOverlay captureActive={false} />, root));
    await vi.waitFor(() => expect(mock.listenerIds("overlay-mode-changed")).toHaveLength(1));
    await vi.waitFor(() => expect(mock.callsOf("get_config")).toHaveLength(1));
    await mock.settle();
    act(() => void mock.emitFromNative("overlay-mode-changed", "drawing"));
    await mock.settle();
    const key = (k: string) => window.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));
    const canvas = root.querySelector<HTMLCanvasElement>("[data-canvas=preview]")!;
    // A stamp stands for the ink drawn before the text.
    key("n");
    const at = { button: 0, buttons: 1, clientX: 40, clientY: 40, pointerId: 1, pointerType: "mouse", pressure: 0.5, bubbles: true };
    canvas.dispatchEvent(new PointerEvent("pointerdown", at));
    window.dispatchEvent(new PointerEvent("pointerup", { ...at, buttons: 0, pressure: 0 }));
    await vi.waitFor(() => expect(mock.callsOf("append_diagnostic_event").some((c) => (c.args.event as { message: string }).message === "stamp placed")).toBe(true));
    key("t");
    canvas.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, button: 0, clientX: 120, clientY: 90 }));
    await vi.waitFor(() => expect(root.querySelector("textarea[data-text-input]")).not.toBeNull());
    const box = root.querySelector<HTMLTextAreaElement>("textarea[data-text-input]")!;
    act(() => {
      box.value = "gamma";
      box.dispatchEvent(new Event("input", { bubbles: true }));
    });

    act(() => wayOut({ keep, key, rerender: (captureActive) => render(<DrawingOverlay captureActive={captureActive} />, root) }));
    await mock.settle();
    // Back in drawing, no box is open.
    act(() => void mock.emitFromNative("overlay-mode-changed", "drawing"));
    await mock.settle();
    expect(root.querySelector("textarea[data-text-input]")).toBeNull();

    act(() => void mock.emitFromNative("scorvel:quitting", null));
    await vi.waitFor(() => expect(mock.callsOf("plugin:event|emit").some((c) => c.args.event === "scorvel:drawing-kept")).toBe(true));
    const saved = mock.callsOf("save_snapshot").map((c) => JSON.parse(String(c.args.data)) as { tool: string; text?: string }[]);
    const holds = (records: { tool: string; text?: string }[], tool: string, text?: string) =>
      records.some((r) => r.tool === tool && (text === undefined || r.text === text));
    // The first drawing kept with the stamp is the one the way out kept (or the quit's): it has the text too.
    const first = saved.find((records) => holds(records, "stamp"));
    expect(first?.map((r) => [r.tool, r.text])).toEqual([
      ["stamp", "1"],
      ["text", "gamma"],
    ]);
  });

  it.each([
    ["missing", undefined, true],
    ["off", false, false],
    ["on", true, true],
  ])("applies an ink taper that is %s in the configuration", async (_, value, expected) => {
    const config = nativeConfig({ general: { inkTaper: value } });
    if (value === undefined) delete config.general.inkTaper;
    mock.handle("get_config", () => config);
    setInkTaperEnabled(!expected);
    act(() => render(<DrawingOverlay captureActive={false} />, root));
    await vi.waitFor(() => expect(inkTaperEnabled()).toBe(expected));
    setInkTaperEnabled(true);
  });
});
