import { describe, expect, test } from "vitest";
import { TOOLS } from "../../drawing";
import { createOverlayKeyHandler, type KeyInput, type OverlayKeyState, type RunAction } from "./overlayKeyHandler";

const BASE: OverlayKeyState = {
  active: true,
  penetrationMode: false,
  preservedMode: false,
  showToolbarPopup: false,
  toolbarPinned: false,
  textBoxPos: null,
  currentTool: "pen",
  whiteboardMode: false,
  isDrawing: false,
};

function setup(state: Partial<OverlayKeyState> = {}, answers: { selection?: boolean; copied?: number; nudged?: boolean } = {}) {
  const calls: string[] = [];
  const journal: [string, Record<string, unknown>][] = [];
  let time = 1000;
  // Each entry of the action table the map runs, as `id(argument)`.
  const run = ((id: string, arg: unknown) => {
    calls.push(arg === undefined ? id : `${id}(${JSON.stringify(arg)})`);
    if (id === "nudgeSelected") return answers.nudged ?? true;
    return undefined;
  }) as RunAction;
  const s = { ...BASE, ...state };
  const handler = createOverlayKeyHandler(() => s, run, () => answers.selection ?? false, {
    now: () => time,
    journal: (m, d) => journal.push([m, d]),
  });
  const press = (key: string, mods: Partial<KeyInput> = {}) => {
    let prevented = false;
    handler({ key, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, repeat: false, ...mods, preventDefault: () => (prevented = true) });
    return prevented;
  };
  return { calls, journal, handler, press, advance: (ms: number) => (time += ms), state: s };
}

describe("overlay key map", () => {
  test.each([
    // key, modifiers, state, answers → operations, journal message and detail, default prevented
    ["Escape", {}, { active: false, penetrationMode: true }, {}, ["exitClickThrough"], ["penetration exited", { shortcut: "escape" }], false],
    ["Escape", {}, { active: false, preservedMode: true }, {}, ["exitDrawing"], ["preserved layer dismissed", { shortcut: "escape" }], false],
    ["q", {}, { active: false, penetrationMode: true }, {}, [], null, false],
    ["Escape", {}, { textBoxPos: { x: 1, y: 2 } }, {}, ["escapeTextBox"], ["text box cancelled", {}], true],
    // A key that reaches the page while a text box is open or opening is typed into it.
    ["t", {}, { textBoxPos: { x: 1, y: 2 } }, {}, ['typeIntoTextBox("t")'], null, true],
    ["X", { shiftKey: true }, { textBoxPos: { x: 1, y: 2 } }, {}, ['typeIntoTextBox("X")'], null, true],
    ["Enter", {}, { textBoxPos: { x: 1, y: 2 } }, {}, ['typeIntoTextBox("\\n")'], null, true],
    ["Backspace", {}, { textBoxPos: { x: 1, y: 2 } }, { selection: true }, ['typeIntoTextBox("Backspace")'], null, true],
    ["Enter", { ctrlKey: true }, { textBoxPos: { x: 1, y: 2 } }, {}, ["commitTextBox(false)"], null, true],
    ["z", { ctrlKey: true }, { textBoxPos: { x: 1, y: 2 } }, {}, [], null, false],
    ["ArrowLeft", {}, { textBoxPos: { x: 1, y: 2 } }, { selection: true }, [], null, false],
    [" ", {}, { toolbarPinned: true }, {}, [], null, false],
    [" ", {}, {}, {}, ["toggleToolbarPopup"], ["toolbar popup toggled", {}], true],
    ["Q", { shiftKey: true }, {}, {}, ["cycleColor(-1)"], ["color cycled", { direction: -1 }], true],
    ["e", {}, {}, {}, ["cycleColor(1)"], ["color cycled", { direction: 1 }], true],
    ["d", {}, {}, {}, ["cycleShapeDash(1)"], null, true],
    ["D", { shiftKey: true }, {}, {}, ["cycleShapeDash(-1)"], null, true],
    ["v", {}, {}, {}, ['selectTool("select")'], ["tool selected", { tool: "select" }], true],
    ["v", { repeat: true }, {}, {}, [], null, true],
    ["t", {}, { isDrawing: true }, {}, [], null, true],
    ["t", {}, {}, {}, ['selectTool("text")'], ["tool selected", { tool: "text" }], true],
    ["N", { shiftKey: true }, {}, {}, ["resetStampCounter"], ["stamp counter reset", {}], true],
    ["n", {}, { currentTool: "stamp" }, {}, ['selectTool("stamp")'], ["stamp kind cycled", {}], true],
    ["n", {}, {}, {}, ['selectTool("stamp")'], ["tool selected", { tool: "stamp" }], true],
    ["1", {}, {}, {}, ['selectTool("pen")'], null, true],
    ["1", {}, { currentTool: "rect" }, {}, ['selectTool("pen")'], ["tool selected", { tool: "pen", key: "1" }], true],
    ["7", {}, { currentTool: "eraser" }, {}, ['selectTool("eraser")'], null, true],
    ["7", {}, {}, {}, ['selectTool("eraser")'], ["tool selected", { tool: "eraser", key: "7" }], true],
    ["4", {}, { currentTool: "rect" }, {}, ['selectTool("rect")'], null, true],
    ["8", {}, {}, {}, ['selectTool("laser")'], ["tool selected", { tool: "laser", key: "8" }], true],
    ["2", {}, {}, {}, ['selectTool("highlighter")'], ["tool selected", { tool: "highlighter", key: "2" }], true],
    ["3", {}, { isDrawing: true }, {}, [], null, true],
    // V and N with Ctrl are no tool's key; T and the digits are.
    ["n", { ctrlKey: true }, {}, {}, [], null, false],
    ["t", { ctrlKey: true }, {}, {}, ['selectTool("text")'], ["tool selected", { tool: "text" }], true],
    ["5", { ctrlKey: true }, {}, {}, ['selectTool("ellipse")'], ["tool selected", { tool: "ellipse", key: "5" }], true],
    ["w", {}, {}, {}, ["toggleWhiteboard"], ["whiteboard enter requested", {}], true],
    ["W", {}, { whiteboardMode: true }, {}, ["toggleWhiteboard"], ["whiteboard exit requested", {}], true],
    ["x", {}, {}, {}, ["togglePenetration"], ["toggle penetration requested", {}], true],
    ["x", {}, { whiteboardMode: true }, {}, [], null, true],
    ["ArrowLeft", {}, {}, { selection: true }, ['nudgeSelected({"dx":-1,"dy":0})'], ["selection nudged", { dx: -1, dy: 0 }], true],
    ["ArrowDown", { shiftKey: true }, {}, { selection: true }, ['nudgeSelected({"dx":0,"dy":10})'], ["selection nudged", { dx: 0, dy: 10 }], true],
    ["ArrowDown", {}, {}, { selection: true, nudged: false }, ['nudgeSelected({"dx":0,"dy":1})'], null, false],
    ["ArrowDown", {}, {}, {}, [], null, false],
    ["ArrowDown", {}, { showToolbarPopup: true }, { selection: true }, [], null, true],
    ["Delete", {}, { showToolbarPopup: true }, { selection: true }, [], null, true],
    // The pop-up never holds the keyboard: Esc closes it (one press each), undo acts on the drawing.
    ["Escape", {}, { showToolbarPopup: true }, { selection: true }, ["toggleToolbarPopup"], ["toolbar popup closed", { shortcut: "escape" }], true],
    ["z", { ctrlKey: true }, { showToolbarPopup: true }, {}, ["undo"], ["undo", { shortcut: "mod+z" }], true],
    ["Escape", {}, { showToolbarPopup: true, toolbarPinned: true }, {}, ["exitDrawing"], ["exit drawing requested", { shortcut: "escape" }], true],
    ["Delete", {}, {}, { selection: true }, ["removeSelected"], ["selection deleted", { key: "Delete" }], true],
    ["Backspace", {}, {}, {}, [], null, true],
    ["z", { ctrlKey: true }, {}, {}, ["undo"], ["undo", { shortcut: "mod+z" }], true],
    ["Z", { ctrlKey: true, shiftKey: true }, {}, {}, ["redo"], ["redo", { shortcut: "mod+shift+z" }], true],
    ["y", { metaKey: true }, {}, {}, ["redo"], ["redo", { shortcut: "mod+y" }], true],
    ["Escape", {}, {}, { selection: true }, ["clearSelection"], ["selection cleared", { shortcut: "escape" }], true],
    ["Escape", {}, { whiteboardMode: true }, {}, ["toggleWhiteboard"], ["whiteboard exit requested", { shortcut: "escape" }], true],
    ["Escape", {}, {}, {}, ["exitDrawing"], ["exit drawing requested", { shortcut: "escape" }], true],
    ["Alt", { altKey: true }, {}, {}, [], null, true],
  ] as const)("%s %j in %j", (key, mods, state, answers, ops, entry, prevented) => {
    const t = setup(state as Partial<OverlayKeyState>, answers);
    expect(t.press(key, mods)).toBe(prevented);
    expect(t.calls).toEqual(ops);
    expect(t.journal).toEqual(entry ? [[entry[0], { ...entry[1], reason: "keyboard" }]] : []);
  });

  // The key shown on a tool's button and in Help is the one that chooses it.
  test.each(TOOLS.map((t) => [t.key, t.id] as const))("%s chooses %s in either case", (key, tool) => {
    for (const k of new Set([key.toLowerCase(), key.toUpperCase()])) {
      const t = setup({ currentTool: tool === "select" ? "pen" : "select" });
      expect(t.press(k)).toBe(true);
      expect(t.calls).toEqual([`selectTool(${JSON.stringify(tool)})`]);
    }
  });

  test("V twice within 400 ms selects all; a third press starts over", () => {
    const t = setup();
    t.press("v");
    t.advance(399);
    t.press("v");
    t.advance(100);
    t.press("v");
    expect(t.calls.filter((c) => c === "selectAll")).toHaveLength(1);
    expect(t.calls.filter((c) => c === 'selectTool("select")')).toHaveLength(2);
    t.advance(401);
    t.press("v");
    expect(t.calls.filter((c) => c === "selectAll")).toHaveLength(1);
  });

  test("a held Esc acts once; the first Esc of a new drawing acts though its key-up went elsewhere", () => {
    const t = setup();
    t.press("Escape");
    expect(t.press("Escape", { repeat: true })).toBe(false);
    expect(t.calls).toEqual(["exitDrawing"]);
    // Held across the change to the preserved layer: still one action.
    t.state.active = false;
    t.state.preservedMode = true;
    t.press("Escape", { repeat: true });
    expect(t.calls).toEqual(["exitDrawing"]);
    // Its key-up never reached the page; WebKit flags the next drawing's first Esc as a repeat.
    t.state.active = true;
    t.state.preservedMode = false;
    t.handler.forgetHeldKeys();
    t.press("Escape", { repeat: true });
    expect(t.calls).toEqual(["exitDrawing", "exitDrawing"]);
    // An Esc whose key-up arrived is not held either.
    t.handler.keyUp({ key: "Escape" });
    t.press("Escape", { repeat: true });
    expect(t.calls).toEqual(["exitDrawing", "exitDrawing", "exitDrawing"]);
  });

  test("copy and paste need Ctrl pressed while no pointer press is in progress", () => {
    const t = setup({}, { copied: 0 });
    t.handler.pointerDown();
    t.press("Control", { ctrlKey: true });
    t.handler.pointerUp();
    expect(t.press("c", { ctrlKey: true })).toBe(false);
    expect(t.calls).toEqual([]);
    t.press("Control", { ctrlKey: true });
    expect(t.press("c", { ctrlKey: true })).toBe(true);
    expect(t.calls).toEqual(["copyShortcut"]);
    t.state.whiteboardMode = true;
    t.press("c", { ctrlKey: true });
    expect(t.calls.slice(1)).toEqual(["copyShortcut"]);
    t.press("v", { ctrlKey: true });
    expect(t.calls.at(-1)).toBe("paste");
    expect(t.press("v", { ctrlKey: true, shiftKey: true })).toBe(false);
    t.handler.keyUp({ key: "Control" });
    t.press("v", { ctrlKey: true });
    expect(t.calls.filter((c) => c === "paste")).toHaveLength(1);
  });

  // The web view may hand the page keys ahead of a release that came first: the time stamps
  // decide. Ctrl at 20 and C at 25 reach the page during the press.
  test.each([
    ["a release before Ctrl copies once the stroke has ended", 10, ["copyShortcut"]],
    ["a release after Ctrl does not", 30, []],
  ])("Ctrl+C that reaches the page before the release: %s", async (_name, releasedAt, calls) => {
    const t = setup({}, { copied: 0 });
    t.handler.pointerDown();
    t.state.isDrawing = true;
    t.press("Control", { ctrlKey: true, timeStamp: 20 });
    expect(t.press("c", { ctrlKey: true, timeStamp: 25 })).toBe(true);
    // Ctrl's release, too, may come before the pointer's.
    t.handler.keyUp({ key: "Control" });
    t.handler.pointerUp(releasedAt);
    t.state.isDrawing = false;
    expect(t.calls).toEqual([]);
    await Promise.resolve();
    expect(t.calls).toEqual(calls);
    // Ctrl is up: C alone copies nothing.
    t.press("c", { ctrlKey: false });
    expect(t.calls).toEqual(calls);
  });
});
