import { describe, expect, test } from "vitest";
import { eraserMinDistSq } from "../engine/sampling";
import { editorSetup } from "../edit/testing";

describe("eraser", () => {
  test.each([
    // width, height, dpr, squared threshold
    [1440, 900, 1, 4],
    [1600, 1200, 1, 4],
    [1700, 1200, 1, 4 * ((1700 * 1200) / (1440 * 900))],
    [1920, 1080, 1, 6.4],
    [1920, 1080, 2, 1.6],
    [2560, 1440, 1, 8],
    [3840, 2160, 1, 8],
    [3840, 2160, 1.5, 8 / 2.25],
  ])("stroke samples closer than the threshold are dropped: %ix%i at %f", (w, h, dpr, expected) => {
    expect(eraserMinDistSq(w, h, dpr)).toBeCloseTo(expected, 9);
  });

  test("a stroke eraser is attached to every record it crosses; one undo takes every cut away", () => {
    const { engine, add, erase } = editorSetup();
    const a = add("pen", [[100, 100], [300, 100]]);
    const b = add("rect", [[120, 80], [280, 140]]);
    const far = add("line", [[900, 700], [1000, 700]]);
    erase([[200, 60], [200, 160]]);
    expect(a.attachedErasers).toHaveLength(1);
    expect(b.attachedErasers?.[0]).toBe(a.attachedErasers?.[0]);
    expect(far.attachedErasers).toBeUndefined();
    expect(engine.model.undoStack.at(-1)?.type).toBe("erase");
    engine.undo();
    expect(a.attachedErasers).toBeUndefined();
    expect(b.attachedErasers).toBeUndefined();
  });

  test("an eraser stroke touching nothing leaves no undo entry but still empties redo", () => {
    const { engine, add, erase } = editorSetup();
    add("pen", [[100, 100], [200, 100]]);
    engine.undo();
    expect(engine.getState().canRedo).toBe(true);
    const before = engine.model.undoStack.length;
    erase([[800, 800], [820, 820]]);
    expect(engine.model.undoStack.length).toBe(before);
    expect(engine.getState().canRedo).toBe(false);
  });

  test("object mode removes records under a fast move and undo restores their paint order", () => {
    const { engine, add } = editorSetup();
    const a = add("line", [[300, 50], [300, 150]]);
    const keep = add("rect", [[500, 500], [600, 600]]);
    const b = add("line", [[360, 50], [360, 150]]);
    engine.setEraserMode("object");
    engine.setTool("eraser");
    // One jump of 200 px: the sub-steps of at most 4 px still pass over both lines.
    engine.startDraw({ x: 250, y: 100 });
    engine.draw({ x: 450, y: 100 });
    engine.endDraw();
    expect(engine.model.actions).toEqual([keep]);
    expect(engine.model.undoStack.at(-1)?.type).toBe("removeBatch");
    engine.undo();
    expect(engine.model.actions).toEqual([a, keep, b]);
  });
});
