import { beforeEach, describe, expect, it, vi } from "vitest";
import { parseToolbarAction } from "../../toolbar/overlayBridge";
import { performAction, performToolbarAction, type ActionContext, type ActionReason, type OverlayActionId } from "./overlayActions";

const seen = vi.hoisted(() => ({ calls: [] as string[], journal: [] as [string, unknown][] }));

vi.mock("../../bridge", () => ({
  invoke: (cmd: string) => {
    seen.calls.push(`invoke ${cmd}`);
    return Promise.resolve(null);
  },
}));
vi.mock("../../diagnostics/journal", () => ({
  journalAction: (message: string, detail: unknown) => seen.journal.push([message, detail]),
}));

interface State {
  tool?: string;
  drawing?: boolean;
  whiteboard?: boolean;
  clickThrough?: boolean;
  copied?: number;
}

/** Every call on the context is recorded as `owner.method(args)`. */
function recorder(owner: string, fixed: Record<string, unknown> = {}): never {
  return new Proxy(fixed, {
    get: (target, name: string) =>
      name in target
        ? target[name]
        : (...args: unknown[]) => {
            seen.calls.push(`${owner}.${name}(${args.map((a) => JSON.stringify(a)).join(",")})`);
            return owner === "selection" && name === "copySelection" ? (target.copied ?? 0) : undefined;
          },
  }) as never;
}

function context(s: State): ActionContext {
  const view = { active: !s.clickThrough, clickThrough: s.clickThrough === true, whiteboard: s.whiteboard === true, captureInProgress: false };
  return recorder("ctx", {
    engine: recorder("engine", { tool: s.tool ?? "pen", activeStroke: s.drawing ? {} : null }),
    overlay: recorder("overlay", { getView: () => view, widthSaver: recorder("widthSaver"), follow: recorder("follow"), copies: recorder("copies") }),
    selection: recorder("selection", { copied: s.copied ?? 0 }),
    styles: recorder("styles"),
    text: recorder("text"),
    popup: recorder("popup"),
  });
}

beforeEach(() => {
  seen.calls = [];
  seen.journal = [];
});

describe("the overlay's action table", () => {
  type Case = [ActionReason, OverlayActionId | Record<string, unknown>, unknown, State, string[], [string, Record<string, unknown>] | null];
  // source, action (a toolbar payload, or a table id with its argument), state → operations, journal line
  it.each<Case>([
    ["toolbar", { type: "selectTool", tool: "rect" }, undefined, {}, ['ctx.setTool("rect")', 'styles.showChosenTip("rect")'], ["tool selected", { tool: "rect", reason: "toolbar" }]],
    ["toolbar", { type: "selectTool", tool: "pen" }, undefined, { clickThrough: true }, ["invoke exit_penetration_mode", 'styles.cycleActive("pen","toolbar")'], ["tool selected", { tool: "pen", reason: "toolbar" }]],
    ["toolbar", { type: "selectTool", tool: "rect" }, undefined, { drawing: true }, [], ["tool selected", { tool: "rect", reason: "toolbar" }]],
    ["toolbar", { type: "selectTool", tool: "brush" }, undefined, {}, [], null],
    ["toolbar", { type: "selectColor", color: "#34C759" }, undefined, { clickThrough: true }, ["invoke exit_penetration_mode", 'selection.setColor("#34C759")'], ["color selected", { color: "#34C759", reason: "toolbar" }]],
    ["toolbar", { type: "updateLineWidth", width: 5 }, undefined, {}, ["selection.setLineWidth(5)", "widthSaver.schedule()"], ["line width changed", { width: 5, reason: "toolbar" }]],
    ["toolbar", { type: "updateLineWidth", width: 0 }, undefined, {}, [], null],
    ["toolbar", { type: "updateLineWidth", width: Infinity }, undefined, {}, [], null],
    ["toolbar", { type: "updateLineWidth", width: "5" }, undefined, {}, [], null],
    [
      "toolbar",
      { type: "updateTextOutline", textOutline: { enabled: true, width: 40 } },
      undefined,
      {},
      ['text.setOutline({"enabled":true,"colorMode":"fixed","color":"#FFFFFF","width":12})', "ctx.syncOutline()"],
      ["text outline changed", { textOutline: { enabled: true, colorMode: "fixed", color: "#FFFFFF", width: 12 }, reason: "toolbar" }],
    ],
    ["toolbar", { type: "undo" }, undefined, {}, ["ctx.cancelGestures()", "engine.undo()"], ["undo", { reason: "toolbar" }]],
    ["keyboard", "undo", undefined, {}, ["ctx.cancelGestures()", "engine.undo()"], null],
    ["toolbar", { type: "redo" }, undefined, {}, ["ctx.cancelGestures()", "engine.redo()"], ["redo", { reason: "toolbar" }]],
    // The clear journals "canvas cleared" itself.
    ["toolbar", { type: "clearAll" }, undefined, {}, ["ctx.cancelGestures()", 'overlay.clearWithSnapshot("toolbar")'], null],
    ["toolbar", { type: "toggleWhiteboard" }, undefined, { whiteboard: true }, ["ctx.toggleWhiteboard(false)"], ["whiteboard toggle requested", { reason: "toolbar" }]],
    ["toolbar", { type: "copy" }, undefined, { whiteboard: true }, ['copies.copy("toolbar")'], ["copy requested", { mode: "whiteboard", reason: "toolbar" }]],
    ["toolbar", { type: "copyShortcut" }, undefined, { copied: 2 }, ['selection.copySelection("toolbar")'], ["copy requested", { mode: "selection-or-screen", reason: "toolbar" }]],
    ["toolbar", { type: "copyShortcut" }, undefined, {}, ['selection.copySelection("toolbar")', 'copies.copy("toolbar")'], ["copy requested", { mode: "selection-or-screen", reason: "toolbar" }]],
    ["toolbar", { type: "paste" }, undefined, {}, ['selection.paste("toolbar")'], ["paste requested", { mode: "keyboard", reason: "toolbar" }]],
    ["keyboard", "paste", undefined, {}, ['selection.paste("keyboard")'], null],
    ["toolbar", { type: "selectAll" }, undefined, {}, ['selection.selectAll("toolbar")'], null],
    ["toolbar", { type: "togglePin" }, undefined, {}, ["ctx.togglePin()"], ["toolbar pin toggle requested", { reason: "toolbar" }]],
    ["toolbar", { type: "toggleFollow" }, undefined, {}, ["follow.toggle()"], null],
    ["toolbar", { type: "togglePages" }, undefined, {}, ["overlay.togglePages()"], null],
    ["toolbar", { type: "exitDrawing" }, undefined, {}, ["ctx.cancelGestures()", "text.commit(false)", 'overlay.exitDrawing("toolbar")'], ["exit drawing requested", { reason: "toolbar" }]],
    ["keyboard", "exitDrawing", undefined, {}, ["ctx.cancelGestures()", "text.commit(false)", 'overlay.exitDrawing("keyboard")'], null],
    // Nothing sends click-through from the toolbar; the X key toggles it outside the whiteboard.
    ["toolbar", { type: "togglePenetration" }, undefined, {}, [], null],
    ["keyboard", "togglePenetration", undefined, {}, ["invoke toggle_penetration_mode"], null],
    ["keyboard", "togglePenetration", undefined, { whiteboard: true }, [], null],
    // The digits and V, T, N run the toolbar's own tool choice; Shift+N also picks the stamp.
    ["keyboard", "selectTool", "pen", {}, ['styles.cycleActive("pen","keyboard")'], null],
    ["keyboard", "resetStampCounter", undefined, {}, ['ctx.setTool("stamp")', "styles.resetStampCounter()"], null],
    ["keyboard", "nudgeSelected", { dx: -1, dy: 0 }, {}, ["selection.nudgeSelected(-1,0)"], null],
    ["toolbar", { type: "nothing" }, undefined, {}, [], null],
  ])("%s %j %j with %j", (source, action, arg, state, calls, line) => {
    const ctx = context(state);
    if (typeof action === "string") performAction(ctx, action, arg as never, source);
    else {
      const parsed = parseToolbarAction(action);
      if (parsed) performToolbarAction(ctx, parsed);
    }
    expect(seen.calls).toEqual(calls);
    expect(seen.journal).toEqual(line ? [line] : []);
  });
});
