import { describe, expect, it } from "vitest";
import { canvasCssCursor, customCursorVisible, type CursorConditions } from "./cursorRules";
import { cursorShape } from "./cursorShapes";

const BASE: CursorConditions = {
  drawingMode: true,
  cursorAllowed: true,
  clickThrough: false,
  preserved: false,
  textEditorOpen: false,
  captureActive: false,
  overToolbarPanel: false,
  toolbarDragged: false,
  overPin: false,
  tool: "pen",
  reshapeCursor: null,
  hoverHandleCursor: null,
  moveCursor: false,
};

describe("overlay cursor", () => {
  it.each([
    [{}, true, "none"],
    [{ drawingMode: false }, false, "default"],
    [{ cursorAllowed: false }, false, "default"],
    [{ clickThrough: true }, false, "default"],
    [{ preserved: true, drawingMode: false }, false, "default"],
    [{ textEditorOpen: true }, false, "default"],
    [{ captureActive: true }, false, "default"],
    [{ overToolbarPanel: true }, false, "default"],
    [{ toolbarDragged: true }, false, "default"],
    [{ overPin: true }, false, "default"],
    [{ moveCursor: true }, false, "move"],
    [{ tool: "text" }, false, "text"],
    [{ tool: "stamp" }, false, "crosshair"],
    [{ tool: "select" }, false, "default"],
    [{ tool: "select", hoverHandleCursor: "nwse-resize" }, false, "nwse-resize"],
    [{ tool: "select", reshapeCursor: "grabbing", hoverHandleCursor: "grab" }, false, "grabbing"],
    [{ tool: "eraser" }, true, "none"],
    [{ tool: "laser" }, true, "none"],
  ] as const)("%j: custom cursor %s, canvas cursor %s", (change, visible, css) => {
    const c = { ...BASE, ...change } as CursorConditions;
    expect(customCursorVisible(c)).toBe(visible);
    expect(canvasCssCursor(c)).toBe(css);
  });

  it.each([
    [1, 16],
    [3.25, 26],
    [9.2, 73.6],
    [20, 80],
  ])("the eraser cursor for preset %s is %s px (16..80)", (preset, size) => {
    expect(cursorShape("eraser", "#FF0000", "pen", "crosshair", preset)?.width).toBeCloseTo(size, 9);
  });

  it("a white colour gets dark bands and rings", () => {
    expect(cursorShape("pen", "#FFFFFF", "pen", "crosshair", 3.25)?.svg).toContain("#333333");
    expect(cursorShape("pen", "#FFFFFF", "dot", "crosshair", 3.25)?.svg).toContain("#333333");
    expect(cursorShape("pen", "#FF0000", "pen", "crosshair", 3.25)?.svg).not.toContain("#333333");
    expect(cursorShape("rect", "#FF0000", "pen", "dot", 3.25)).toMatchObject({ width: 16, hotX: 8 });
  });
});
