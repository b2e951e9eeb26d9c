import { describe, expect, test } from "vitest";
import { isIconName } from "../../views/icons/Icon";
import { CROSSHAIR_TOOLS, DASH_TOOLS, DIGIT_TOOLS, PRESET_WIDTH_TOOLS, STORED_TOOLS, TOOLS, toolForDigit } from "./tools";

describe("the tool rows", () => {
  test("the sets derived from the rows are the product's sets", () => {
    expect([...CROSSHAIR_TOOLS].sort()).toEqual(["arrow", "ellipse", "laser", "line", "rect"]);
    expect([...DASH_TOOLS].sort()).toEqual(["arrow", "ellipse", "line", "pen", "rect"]);
    expect([...PRESET_WIDTH_TOOLS].sort()).toEqual(["arrow", "ellipse", "laser", "line", "pen", "rect"]);
    expect(STORED_TOOLS.has("laser") || STORED_TOOLS.has("select")).toBe(false);
  });

  test("digits 1..8 select pen to laser in palette order, and every key names one tool", () => {
    expect(DIGIT_TOOLS).toEqual(["pen", "highlighter", "arrow", "rect", "ellipse", "line", "eraser", "laser"]);
    expect([0, 9, 1.5].map(toolForDigit)).toEqual([undefined, undefined, undefined]);
    expect(new Set(TOOLS.map((t) => t.key)).size).toBe(TOOLS.length);
  });

  test("every tool has its drawing in the icon set", () => {
    expect(TOOLS.filter((t) => !isIconName(t.id)).map((t) => t.id)).toEqual([]);
  });
});
