import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installMockBridge, type MockBridge } from "../../bridge/mock";
import { testEngine } from "../../drawing/testing/engine";
import { t } from "../../i18n";
import { record } from "../../drawing/testing/records";
import { OverlayController } from "../overlayController";
import { PointerInput } from "../pointerInput";
import { fixedPopupEnv } from "../testing/popupEnv";
import { EditingController } from "./editingController";
import { pendingWorkDone } from "../../page/testing/pendingWork";

let mock: MockBridge;
let config: Record<string, unknown>;

beforeEach(() => {
  config = { general: { theme: "dark", eraserMode: "stroke" } };
  mock = installMockBridge({
    handlers: {
      get_config: () => config,
      save_general: (args) => {
        config = { general: args.general };
        return null;
      },
      save_line_widths: () => null,
      append_diagnostic_event: () => null,
      exit_penetration_mode: () => null,
      begin_follow_pickup: () => null,
      set_overlay_ignore_cursor_events: () => null,
      copy_screen: () => null,
      set_toolbar_visible: () => null,
      set_whiteboard_mode: () => null,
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

function setup(mode: "drawing" | "penetration" = "drawing") {
  const { engine } = testEngine();
  engine.resize({ width: 1200, height: 800, dpr: 1 });
  const controller = new OverlayController(engine);
  const input = new PointerInput(engine, controller);
  const editing = new EditingController(engine, controller, input, fixedPopupEnv(input, { width: 1200, height: 800 }));
  controller.modeChanged(mode);
  const add = (tool: Parameters<typeof record>[0], points: [number, number][]) => {
    const a = record(tool, points);
    engine.commitAction(a);
    return a;
  };
  return { engine, controller, editing, add };
}

const journalled = () => mock.callsOf("append_diagnostic_event").map((c) => (c.args.event as { message: string }).message);
const saved = () => mock.callsOf("save_general").map((c) => c.args.general as Record<string, unknown>);

describe("toolbar actions", () => {
  it.each([
    // tool active, tool chosen → tool after, what is saved, what the toast says
    ["pen", "pen", "pen", { penCursorStyle: "dot" }, "Pen · Dot"],
    ["eraser", "eraser", "eraser", { eraserMode: "object" }, "Eraser · Object"],
    ["rect", "rect", "rect", { crosshairCursorStyle: "dot" }, "Rectangle · Dot"],
    ["stamp", "stamp", "stamp", null, "Letter stamps"],
    ["pen", "arrow", "arrow", null, "Arrow · Crosshair"],
    ["pen", "text", "text", null, "Text"],
  ] as const)("with %s active, choosing %s", async (active, chosen, after, save, toast) => {
    const { engine, editing } = setup();
    engine.setTool(active);
    editing.toolbarAction({ type: "selectTool", tool: chosen });
    await mock.settle();
    await mock.settle();
    expect(engine.tool).toBe(after);
    expect(saved()).toEqual(save ? [expect.objectContaining({ theme: "dark", ...save })] : []);
    expect(editing.toast.get()?.text).toBe(toast);
    expect(journalled()).toContain("tool selected");
  });

  it("entering the whiteboard keeps the text typed into an open box", async () => {
    const { engine, editing } = setup();
    engine.setTool("text");
    expect(editing.text.openAt({ x: 40, y: 40 })).toBe(true);
    await new Promise((r) => setTimeout(r, 0));
    editing.text.content = () => ({ text: "typed on the screen", fontSize: 20 });
    editing.toolbarAction({ type: "toggleWhiteboard" });
    expect(engine.model.actions.map((a) => [a.tool, a.text])).toEqual([["text", "typed on the screen"]]);
    expect(editing.text.isOpen).toBe(false);
  });

  it("a new page keeps the text typed into an open box on the page it was typed on", async () => {
    const { engine, controller, editing } = setup();
    engine.setTool("text");
    expect(editing.text.openAt({ x: 40, y: 40 })).toBe(true);
    await new Promise((r) => setTimeout(r, 0));
    editing.text.content = () => ({ text: "page one", fontSize: 20 });
    controller.newPage();
    expect([editing.text.isOpen, engine.model.actions.length]).toEqual([false, 0]);
    controller.switchPage(0);
    expect(engine.model.actions.map((a) => [a.tool, a.text])).toEqual([["text", "page one"]]);
  });

  it("colour, width and outline changes restyle the selection and leave click-through first", async () => {
    const { engine, editing, add } = setup("penetration");
    const line = add("line", [[10, 10], [100, 10]]);
    editing.sel.setSelection([line]);
    editing.toolbarAction({ type: "selectColor", color: "#34C759" });
    editing.toolbarAction({ type: "updateLineWidth", width: 5.47 });
    editing.toolbarAction({ type: "updateTextOutline", textOutline: { enabled: true, width: 40 } });
    await mock.settle();
    expect(mock.callsOf("exit_penetration_mode")).toHaveLength(3);
    expect([line.color, line.lineWidth, engine.getState().currentColor]).toEqual(["#34C759", 5.47, "#34C759"]);
    expect(engine.model.undoStack.slice(-2).map((r) => r.type)).toEqual(["color", "lineWidth"]);
    expect(editing.text.outline).toMatchObject({ enabled: true, width: 12 });
    expect(mock.callsOf("plugin:event|emit").filter((c) => c.args.event === "overlay-state-sync").at(-1)?.args.payload).toMatchObject({
      currentColor: "#34C759",
      textOutline: { enabled: true, width: 12 },
    });
  });

  it("copy shortcut copies the selection, else the screen; paste selects the copies", async () => {
    vi.useFakeTimers();
    const { engine, editing, add } = setup();
    const a = add("rect", [[10, 10], [100, 100]]);
    editing.sel.setSelection([a]);
    editing.toolbarAction({ type: "copyShortcut" });
    editing.toolbarAction({ type: "paste" });
    expect(engine.model.actions).toHaveLength(2);
    expect(engine.tool).toBe("select");
    expect(engine.model.selection).toEqual([engine.model.actions[1]]);
    editing.sel.clearSelection();
    editing.toolbarAction({ type: "copyShortcut" });
    await vi.runAllTimersAsync();
    expect(mock.callsOf("copy_screen")).toHaveLength(1);
    expect(journalled()).toEqual(expect.arrayContaining(["selection copied", "selection pasted", "copyScreen invoked"]));
  });

  it("pinning saves the other visibility; the follow toggle makes the overlay click-through until a target is locked", async () => {
    const { controller, editing } = setup();
    editing.toolbarAction({ type: "togglePin" });
    await mock.settle();
    await mock.settle();
    expect(saved().at(-1)).toMatchObject({ toolbarVisibility: "always" });
    editing.toolbarAction({ type: "toggleFollow" });
    await mock.settle();
    await mock.settle();
    controller.follow.event("scorvel:follow-locked");
    await mock.settle();
    expect(mock.callsOf("begin_follow_pickup")).toHaveLength(1);
    expect(mock.callsOf("set_overlay_ignore_cursor_events").map((c) => c.args.ignore)).toEqual([true, false]);
    expect(controller.follow.following).toBe(true);
  });

  it("an eraser mode that cannot be saved stays switched for the session and the failure is journalled", async () => {
    const { engine, editing } = setup();
    mock.handle("save_general", () => {
      throw new Error("disk full");
    });
    const warning = vi.spyOn(console, "warn").mockImplementation(() => {});
    await editing.styles.cycleEraserMode("keyboard");
    expect(engine.getState().eraserMode).toBe("object");
    const failure = mock.callsOf("append_diagnostic_event").map((c) => c.args.event as { message: string; level: string }).find((e) => e.message === "eraser mode save failed");
    expect(failure?.level).toBe("error");
    expect(warning).toHaveBeenCalled();
  });
});

describe("keyboard operations", () => {
  it("a colour cycle with records selected recolours them in one undo step and sets the current colour", () => {
    const { engine, editing, add } = setup();
    const a = add("line", [[10, 10], [100, 10]]);
    const b = add("rect", [[10, 50], [100, 100]]);
    editing.sel.setSelection([a, b]);
    editing.perform("cycleColor", 1, "keyboard");
    expect([a.color, b.color, engine.getState().currentColor]).toEqual(["#FF3B30", "#FF3B30", "#FF3B30"]);
    engine.undo();
    expect([a.color, b.color]).toEqual(["#FF0000", "#FF0000"]);
  });

  it("keys typed while a screen copy runs act once it ends, in their order", async () => {
    vi.useFakeTimers();
    let finishCopy = () => {};
    mock.handle("copy_screen", () => new Promise((resolve) => (finishCopy = () => resolve(null))));
    const { engine, controller, editing, add } = setup();
    add("line", [[10, 10], [100, 10]]);
    add("line", [[10, 50], [100, 50]]);
    editing.toolbarAction({ type: "copyShortcut" });
    // Up to the copy's call, which stays unanswered until `finishCopy`.
    await vi.runAllTimersAsync();
    expect(mock.callsOf("copy_screen")).toHaveLength(1);
    expect(controller.getView().captureInProgress).toBe(true);
    const key = (type: "keydown" | "keyup", init: KeyboardEventInit) => {
      const e = new KeyboardEvent(type, { cancelable: true, ...init });
      if (type === "keydown") editing.keyDown(e, false);
      else editing.keyUp(e, false);
      return e;
    };
    const typed = [
      key("keydown", { key: "Control", ctrlKey: true }),
      key("keydown", { key: "z", code: "KeyZ", ctrlKey: true }),
      key("keyup", { key: "z", code: "KeyZ", ctrlKey: true }),
      key("keydown", { key: "z", code: "KeyZ", ctrlKey: true }),
      key("keyup", { key: "z", code: "KeyZ", ctrlKey: true }),
      key("keyup", { key: "Control" }),
    ];
    // Nothing acts on the screen being grabbed, and the browser does nothing of its own with them.
    expect(engine.model.actions).toHaveLength(2);
    expect(typed.filter((e) => e.type === "keydown").every((e) => e.defaultPrevented)).toBe(true);
    finishCopy();
    await vi.runAllTimersAsync();
    expect(controller.getView().captureInProgress).toBe(false);
    expect(engine.model.actions).toHaveLength(0);
    expect(journalled().filter((m) => m === "undo")).toHaveLength(2);
  });

  it("choosing another tool than select ends the selection", () => {
    const { engine, editing, add } = setup();
    const a = add("line", [[10, 10], [100, 10]]);
    engine.setTool("select");
    editing.sel.setSelection([a]);
    editing.setTool("pen");
    expect(engine.model.selection).toEqual([]);
  });
});

describe("Ctrl+wheel", () => {
  it("restyles the selection in one undo step and toasts the width with its bar for 1200 ms", () => {
    vi.useFakeTimers();
    const { engine, editing, add } = setup();
    const line = add("line", [[10, 10], [100, 10]]);
    editing.sel.setSelection([line]);
    editing.input.wheel({ deltaY: -100, ctrlKey: true, preventDefault: () => {} } as unknown as WheelEvent);
    expect([line.lineWidth, engine.getState().lineWidth]).toEqual([4.22, 4.22]);
    expect(engine.model.undoStack.at(-1)?.type).toBe("lineWidth");
    expect(editing.toast.get()).toEqual({ text: "ML", width: 4.22 });
    vi.advanceTimersByTime(1199);
    expect(editing.toast.get()).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(editing.toast.get()).toBeNull();
  });
});

describe("text editor", () => {
  it("editing a text and pressing Esc puts it back (one remove, one add); emptying it deletes it", () => {
    vi.useFakeTimers();
    const { engine, editing, add } = setup();
    const text = add("text", [[100, 100]]);
    text.text = "hi";
    text.fontSize = 20;
    expect(editing.text.openAt({ x: 110, y: 100 })).toBe(true);
    vi.runAllTimers();
    expect(editing.text.state?.initialText).toBe("hi");
    editing.text.commit(true);
    expect(engine.model.undoStack.slice(-2).map((r) => r.type)).toEqual(["remove", "add"]);
    expect(engine.model.actions.map((a) => a.text)).toEqual(["hi"]);
    editing.text.openAt({ x: 110, y: 100 });
    vi.runAllTimers();
    editing.text.content = () => ({ text: "   ", fontSize: 20 });
    editing.text.commit(false);
    expect(engine.model.actions).toEqual([]);
    engine.undo();
    expect(engine.model.actions.map((a) => a.text)).toEqual(["hi"]);
  });

  it.each([
    // editing "hi": what was typed, what the canvas holds after Esc
    ["a typed text is kept", "new words", ["new words"]],
    ["an emptied text comes back as it was", "  ", ["hi"]],
  ])("Esc in the editor: %s", (_, typed, after) => {
    vi.useFakeTimers();
    const { engine, editing, add } = setup();
    const text = add("text", [[100, 100]]);
    text.text = "hi";
    text.fontSize = 20;
    editing.text.openAt({ x: 110, y: 100 });
    vi.runAllTimers();
    editing.text.content = () => ({ text: typed, fontSize: 20 });
    editing.text.finishWithEscape();
    expect(editing.text.isOpen).toBe(false);
    expect(engine.model.actions.map((a) => a.text)).toEqual(after);
  });

  it("Esc on a new text keeps it; on an empty new editor adds nothing", () => {
    vi.useFakeTimers();
    const { engine, editing } = setup();
    engine.setTool("text");
    for (const typed of ["note", ""]) {
      editing.text.openAt({ x: 300, y: 300 });
      vi.runAllTimers();
      editing.text.content = () => ({ text: typed, fontSize: 16 });
      editing.text.finishWithEscape();
    }
    expect(engine.model.actions.map((a) => a.text)).toEqual(["note"]);
  });

  it("opening a text without an outline takes the tool's outline off", () => {
    vi.useFakeTimers();
    const { editing, add } = setup();
    editing.text.setOutline({ ...editing.text.outline, enabled: true });
    const text = add("text", [[100, 100]]);
    text.text = "plain";
    text.fontSize = 20;
    editing.text.openAt({ x: 110, y: 100 });
    vi.runAllTimers();
    expect(editing.text.outline.enabled).toBe(false);
    expect(editing.text.state?.outline.enabled).toBe(false);
  });

  it("two right clicks close together commit the editor; menus in the next 550 ms do nothing", () => {
    vi.useFakeTimers();
    const { engine, editing } = setup();
    engine.setTool("text");
    editing.text.openAt({ x: 50, y: 50 });
    vi.runAllTimers();
    editing.text.content = () => ({ text: "note", fontSize: 16 });
    const menu = (t: number, x = 50) => editing.contextMenu({ timeStamp: t, clientX: x, clientY: 50 } as MouseEvent);
    menu(1000);
    menu(1300, 55);
    expect(editing.text.isOpen).toBe(false);
    expect(engine.model.actions.map((a) => a.text)).toEqual(["note"]);
    expect(journalled()).toContain("text committed");
    expect(editing.text.rightClicks.contextMenu(1800, 50, 50)).toBe("swallow");
    expect(editing.text.rightClicks.contextMenu(1900, 50, 50)).toBe("none");
  });
});

describe("the select tool with the pointer", () => {
  const ev = (type: string, x: number, y: number, extra: Record<string, unknown> = {}) =>
    ({ type, button: 0, buttons: 1, clientX: x, clientY: y, screenX: x, screenY: y, pressure: 0.5, pointerType: "mouse", pointerId: 1, currentTarget: null, timeStamp: 0, ctrlKey: false, shiftKey: false, altKey: false, ...extra }) as unknown as PointerEvent;

  async function gesture(input: PointerInput, from: [number, number], to: [number, number], extra: Record<string, unknown> = {}) {
    mock.handle("raise_toolbar", () => null);
    await input.down(ev("pointerdown", from[0], from[1], extra));
    input.move(ev("pointermove", (from[0] + to[0]) / 2, (from[1] + to[1]) / 2, extra));
    input.move(ev("pointermove", to[0], to[1], extra));
    input.up(ev("pointerup", to[0], to[1], extra));
  }

  it("clicks select and move, Shift adds, a marquee under 5 px clears like a click on empty canvas", async () => {
    const { engine, editing, add } = setup();
    const input = editing.input;
    const a = add("rect", [[100, 100], [200, 200]]);
    const b = add("line", [[400, 400], [500, 400]]);
    engine.setTool("select");
    await gesture(input, [100, 150], [130, 150]);
    expect(engine.model.selection).toEqual([a]);
    expect(a.points[0].x).toBe(130);
    expect(engine.model.undoStack.slice(-2).map((r) => r.type)).toEqual(["selection", "drag"]);
    await gesture(input, [450, 400], [450, 400], { shiftKey: true });
    expect(engine.model.selection).toEqual([a, b]);
    await gesture(input, [700, 700], [702, 701]);
    expect(engine.model.selection).toEqual([]);
    expect(engine.model.undoStack.at(-1)).toMatchObject({ type: "selection", after: [] });
    // The marquee's records in paint order: the moved rectangle is on top now.
    await gesture(input, [90, 90], [520, 420]);
    expect(engine.model.selection).toEqual([b, a]);
    expect(editing.selection.hasSelection()).toBe(true);
  });

  // The web view may hold the last moves back: the release lands beyond the last move seen.
  it.each([
    // what is pressed, where it is let go → where the line's two points end, what is journalled
    ["a line is moved by its stroke", [450, 400], [450, 540], [[400, 540], [500, 540]], ["selection moved"]],
    ["a selected line's end is reshaped", [500, 400], [560, 400], [[400, 400], [560, 400]], []],
  ] as const)("%s to its release point", async (what, press, release, points, journalledNow) => {
    const { engine, editing, add } = setup();
    const input = editing.input;
    mock.handle("raise_toolbar", () => null);
    const line = add("line", [[400, 400], [500, 400]]);
    engine.setTool("select");
    if (what.includes("selected")) editing.sel.setSelection([line]);
    await input.down(ev("pointerdown", press[0], press[1]));
    input.move(ev("pointermove", (press[0] + release[0]) / 2, (press[1] + release[1]) / 2));
    input.up(ev("pointerup", release[0], release[1]));
    expect(line.points.map((p) => [p.x, p.y])).toEqual(points);
    expect(editing.gestures.kind).toBe("idle");
    await mock.settle();
    expect(journalled().filter((m) => m === "selection moved")).toEqual(journalledNow);
  });
});

describe("the pointer's place for the toolbar", () => {
  const told = () => mock.callsOf("plugin:event|emit").filter((c) => c.args.event === "overlay-pointer-screen").map((c) => c.args.payload);
  const on = (type: string, x: number, buttons: number) => {
    const e = new Event(type) as Event & Record<string, unknown>;
    Object.assign(e, { screenX: x, screenY: 50, clientX: x, clientY: 50, buttons });
    window.dispatchEvent(e);
  };

  it("is told once a frame while the pointer hovers, and only where the button came up while it is held", async () => {
    vi.useFakeTimers({ toFake: ["requestAnimationFrame"] });
    const { editing } = setup();
    editing.mount();
    try {
      on("pointermove", 10, 0);
      on("pointermove", 20, 0);
      vi.advanceTimersToNextFrame();
      // A drag: one message a frame would be a round trip through the host beside each move's ink.
      for (const x of [30, 45, 60, 75]) {
        on("pointermove", x, 1);
        vi.advanceTimersToNextFrame();
      }
      await mock.settle();
      expect(told()).toEqual([{ x: 20, y: 50 }]);
      on("pointerup", 80, 0);
      vi.advanceTimersToNextFrame();
      await mock.settle();
      expect(told()).toEqual([{ x: 20, y: 50 }, { x: 80, y: 50 }]);
      // A release with nothing moved since the last message tells nothing again.
      on("pointerup", 80, 0);
      vi.advanceTimersToNextFrame();
      await mock.settle();
      expect(told()).toHaveLength(2);
    } finally {
      editing.unmount();
    }
  });
});

describe("the overlay's toast and running interactions", () => {
  it("the overlay's messages show in its one toast, with or without the editing layer", () => {
    const bare = new OverlayController(testEngine().engine);
    bare.showToast("saved");
    expect(bare.toast.get()).toEqual({ text: "saved" });
    const { controller, editing } = setup();
    controller.toggleWhiteboard();
    expect(editing.toast.get()?.text).toBe(t("overlay.whiteboardReady"));
    editing.captureStarted();
    expect(controller.toast.get()).toBeNull();
  });

  const right = (type: string, x: number) =>
    ({ type, button: 2, buttons: type === "pointerup" ? 0 : 2, clientX: x, clientY: 50, pressure: 0.5, pointerType: "mouse", pointerId: 7, currentTarget: null, timeStamp: x }) as unknown as PointerEvent;

  it.each([
    ["its release", true],
    ["a general finish (the toolbar took the pointer)", false],
  ])("the right-button eraser erases until %s, then the tool before comes back", async (_, released) => {
    const { engine, controller, editing, add } = setup();
    const line = add("line", [[10, 50], [200, 50]]);
    engine.setTool("rect");
    await editing.input.down(right("pointerdown", 20));
    expect([engine.tool, editing.rightErasing]).toEqual(["eraser", true]);
    editing.input.move(right("pointermove", 120));
    if (released) editing.input.up(right("pointerup", 150));
    else controller.finishInteractions();
    expect([engine.tool, editing.rightErasing, engine.activeStroke]).toEqual(["rect", false, null]);
    expect(line.attachedErasers).toHaveLength(1);
    expect(journalled()).toEqual(expect.arrayContaining(["rmb erase start", "stroke end"]));
  });
});

describe("Esc during a follow pick", () => {
  it("cancels the pick and nothing more; the next Esc leaves drawing", async () => {
    mock.handle("cancel_pickup", () => null);
    mock.handle("exit_drawing", () => null);
    const { editing, controller } = setup();
    editing.toolbarAction({ type: "toggleFollow" });
    await mock.settle();
    expect(controller.follow.picking).toBe(true);
    const esc = () => new KeyboardEvent("keydown", { key: "Escape" });
    editing.keyDown(esc(), false);
    editing.keyUp(new KeyboardEvent("keyup", { key: "Escape" }), false);
    await mock.settle();
    expect(mock.callsOf("cancel_pickup")).toHaveLength(1);
    expect(mock.callsOf("exit_drawing")).toHaveLength(0);
    controller.follow.event("scorvel:follow-cancelled");
    editing.keyDown(esc(), false);
    await mock.settle();
    expect(mock.callsOf("exit_drawing")).toHaveLength(1);
  });
});
