import { describe, expect, test } from "vitest";
import { isIconName } from "../../views/icons/Icon";
import { BOX_TOOLS, CROSSHAIR_TOOLS, DASH_TOOLS, FRAMED_TOOLS, isSolidInk, STORED_TOOLS, TOOLS, toolOfKey } from "./tools";

describe("the tool rows", () => {
  test("the sets derived from the rows are the product's sets", () => {
    expect([...CROSSHAIR_TOOLS].sort()).toEqual(["arrow", "ellipse", "laser", "line", "rect"]);
    expect([...DASH_TOOLS].sort()).toEqual(["arrow", "ellipse", "line", "pen", "rect"]);
    expect([...BOX_TOOLS].sort()).toEqual(["ellipse", "rect"]);
    expect([...FRAMED_TOOLS].sort()).toEqual(["ellipse", "highlighter", "pen", "rect", "stamp", "text"]);
    expect(STORED_TOOLS.has("laser") || STORED_TOOLS.has("select")).toBe(false);
  });

  test("digits 1..8 select pen to laser in palette order, and every key names one tool", () => {
    expect(["1", "2", "3", "4", "5", "6", "7", "8"].map(toolOfKey)).toEqual(["pen", "highlighter", "arrow", "rect", "ellipse", "line", "eraser", "laser"]);
    expect(["0", "9", "1.5", "v", "V", "n"].map(toolOfKey)).toEqual([undefined, undefined, undefined, "select", "select", "stamp"]);
    expect(new Set(TOOLS.map((t) => t.key)).size).toBe(TOOLS.length);
  });

  test.each([
    [{ tool: "pen" }, true],
    [{ tool: "pen", dashStyle: "dashed" }, false],
    [{ tool: "highlighter" }, true],
    [{ tool: "line" }, false],
  ])("solid ink: %j is %s", (record, solid) => {
    expect(isSolidInk(record)).toBe(solid);
  });

  test("every tool has its drawing in the icon set", () => {
    expect(TOOLS.filter((t) => !isIconName(t.id)).map((t) => t.id)).toEqual([]);
  });
});
