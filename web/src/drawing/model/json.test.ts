import { describe, expect, test } from "vitest";
import { drawStroke, testEngine } from "../testing/engine";
import { record } from "../testing/records";
import { actionsToJSON, parseActionsJSON } from "./json";

describe("the JSON form", () => {
  test("export, restore, export gives the same text", () => {
    const { engine } = testEngine();
    drawStroke(engine, "pen", [[10, 10], [20, 15], [40, 30], [80, 20]], "pen");
    drawStroke(engine, "highlighter", [[0, 100], [100, 100]]);
    engine.setShapeDashStyle("dotted");
    drawStroke(engine, "arrow", [[5, 5], [200, 90]]);
    engine.setShapeDashStyle("solid");
    drawStroke(engine, "ellipse", [[50, 50], [150, 120]]);
    const text = record("text", [[300, 300]], { text: "Hi\nthere", fontSize: 18.7, textWidth: 77, rotation: 0.5, stretchX: 1.2 });
    text.textOutline = { enabled: true, colorMode: "fixed", color: "#000000", width: 2 };
    engine.commitAction(text);
    const rect = record("rect", [[0, 0], [90, 40]], { rotation: -0.25 });
    rect.attachedErasers = [record("eraser", [[10, 10], [30, 30]], { color: "rgba(0,0,0,1)", lineWidth: 26 })];
    engine.commitAction(rect);
    engine.commitAction(record("stamp", [[400, 40]], { text: "AA", fontSize: 16 }));
    engine.commitAction(record("pen", [[0, 0], [60, 0]], { lockedLine: true }));

    const first = engine.exportActionsJSON();
    const other = testEngine().engine;
    expect(other.restoreActions(first)).toBe(true);
    expect(other.exportActionsJSON()).toBe(first);
    expect(JSON.parse(first)).toHaveLength(8);
  });

  test("laser records are never written", () => {
    expect(actionsToJSON([record("laser", [[0, 0], [5, 5]]), record("line", [[0, 0], [5, 5]])])).not.toContain("laser");
    expect(actionsToJSON([])).toBe("[]");
  });
});

describe("restoring", () => {
  const valid = JSON.stringify([record("line", [[0, 0], [10, 10]])]);

  test.each([
    ["text that is not JSON", "[{"],
    ["a value that is not an array", '{"tool":"pen"}'],
    ["an empty array", "[]"],
    ["only unusable elements", '[1, null, "pen", {"tool":"laser","points":[{"x":1,"y":1}]}, {"tool":"pen"}, {"tool":"wand","points":[]}]'],
    ["records whose points are all malformed", '[{"tool":"pen","color":"#F00","lineWidth":3,"points":[{"x":"1","y":2},{"y":3},null]}]'],
    ["records without colour or with a bad width", '[{"tool":"pen","lineWidth":3,"points":[{"x":1,"y":1}]},{"tool":"pen","color":"#F00","lineWidth":-1,"points":[{"x":1,"y":1}]}]'],
  ])("%s leaves the drawing and its history as they were", (_name, text) => {
    const { engine } = testEngine();
    drawStroke(engine, "rect", [[0, 0], [30, 30]]);
    const before = engine.exportActionsJSON();
    expect(engine.restoreActions(text)).toBe(false);
    expect(engine.exportActionsJSON()).toBe(before);
    expect(engine.getState().canUndo).toBe(true);
  });

  test("a valid array replaces the drawing and empties undo and redo", () => {
    const { engine } = testEngine();
    drawStroke(engine, "rect", [[0, 0], [30, 30]]);
    drawStroke(engine, "rect", [[0, 0], [40, 30]]);
    engine.undo();
    expect(engine.restoreActions(valid)).toBe(true);
    expect(engine.getState()).toMatchObject({ canUndo: false, canRedo: false, canClear: true });
    expect(engine.model.actions.map((a) => a.tool)).toEqual(["line"]);
    expect(engine.findActionAt({ x: 5, y: 5 })?.index).toBe(0);
  });

  test("malformed points are dropped and bounds that were missing or stale are recomputed", () => {
    const actions = parseActionsJSON(
      JSON.stringify([
        { tool: "pen", color: "#F00", lineWidth: 2, points: [{ x: 0, y: 0, pressure: 0.7 }, { x: null, y: 1 }, { x: 10, y: 0 }], bbox: { x1: 0, y1: 0, x2: 1, y2: 1 } },
        { tool: "rect", color: "#F00", lineWidth: 2, points: [{ x: 0, y: 0 }, { x: 10, y: 10 }], bbox: { x1: "a" } },
        { tool: "ellipse", color: "#F00", lineWidth: 2, points: [{ x: 0, y: 0 }, { x: 10, y: 10 }], bbox: { x1: -5, y1: -5, x2: 15, y2: 15 }, unknown: 1 },
        { tool: "line", color: "#F00", lineWidth: 2, points: [{ x: 0, y: 0 }], attachedErasers: [{ tool: "pen" }, { tool: "eraser", color: "#000", lineWidth: 26, points: [{ x: 1, y: 1 }] }] },
      ]),
    )!;
    expect(actions).toHaveLength(4);
    expect(actions[0].points).toEqual([{ x: 0, y: 0, pressure: 0.7 }, { x: 10, y: 0 }]);
    expect(actions[0].bbox).toEqual({ x1: -20, y1: -20, x2: 30, y2: 20 });
    expect(actions[1].bbox).toEqual({ x1: -20, y1: -20, x2: 30, y2: 30 });
    expect(actions[1].rectHit).toEqual({ x0: 0, y0: 0, x1: 10, y1: 10 });
    // Cached bounds that are well formed are trusted; unknown keys are not kept.
    expect(actions[2].bbox).toEqual({ x1: -5, y1: -5, x2: 15, y2: 15 });
    expect("unknown" in actions[2]).toBe(false);
    expect(actions[3].attachedErasers?.map((e) => e.tool)).toEqual(["eraser"]);
  });
});
