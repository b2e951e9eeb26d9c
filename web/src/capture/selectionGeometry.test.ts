import { describe, expect, it } from "vitest";
import { captureCursor, handleAt } from "./handles";
import { actionBarOffset, actionBarTop, sizeLabel, sizeLabelPosition } from "./selectionLayout";
import { clampRect, moveRect, resizeRect, type Handle, type Rect } from "./selectionRect";
import { readRect, readRectList, windowAt } from "./windowPick";

const R = (x: number, y: number, width: number, height: number): Rect => ({ x, y, width, height });

describe("clampRect", () => {
  it.each<[string, Rect, Rect]>([
    ["inside", R(10, 20, 30, 40), R(10, 20, 30, 40)],
    ["past the right and bottom", R(90, 50, 30, 80), R(90, 50, 10, 50)],
    ["past the left and top", R(-5, -10, 30, 40), R(0, 0, 25, 30)],
    ["wholly to the right", R(150, 10, 20, 20), R(100, 10, 0, 20)],
    ["wholly above", R(10, -50, 20, 20), R(10, 0, 20, 0)],
    ["larger than the viewport", R(-10, -10, 500, 500), R(0, 0, 100, 100)],
  ])("%s", (_case, r, expected) => {
    expect(clampRect(r, 100, 100)).toEqual(expected);
  });
});

describe("moveRect", () => {
  it.each<[string, number, number, Rect]>([
    ["free", 5, -5, R(15, 15, 30, 40)],
    ["stops at the left and top", -50, -50, R(0, 0, 30, 40)],
    ["stops at the right and bottom", 500, 500, R(70, 60, 30, 40)],
  ])("%s", (_case, dx, dy, expected) => {
    expect(moveRect(R(10, 20, 30, 40), dx, dy, 100, 100)).toEqual(expected);
  });
});

describe("resizeRect", () => {
  it.each<[Handle, number, number, Rect]>([
    ["e", 15, 99, R(10, 20, 45, 40)],
    ["w", -5, 99, R(5, 20, 35, 40)],
    ["n", 99, -10, R(10, 10, 30, 50)],
    ["s", 99, 10, R(10, 20, 30, 50)],
    ["se", 10, 10, R(10, 20, 40, 50)],
    ["nw", 5, 5, R(15, 25, 25, 35)],
    // the left edge dragged past the right one flips the rectangle
    ["w", 50, 0, R(40, 20, 20, 40)],
    ["n", 0, 70, R(10, 60, 30, 30)],
    // edges stop at the viewport
    ["se", 500, 500, R(10, 20, 90, 80)],
    ["nw", -500, -500, R(0, 0, 40, 60)],
  ])("%s by (%d, %d)", (handle, dx, dy, expected) => {
    expect(resizeRect(R(10, 20, 30, 40), handle, dx, dy, 100, 100)).toEqual(expected);
  });
});

describe("handleAt", () => {
  // Selection 100..200 × 100..160.
  const sel = R(100, 100, 100, 60);
  it.each<[number, number, Handle | null]>([
    [100, 100, "nw"],
    [93, 92, "nw"],
    [205, 95, "ne"],
    [100, 160, "sw"],
    [208, 168, "se"],
    // corners win over edges
    [108, 108, "nw"],
    [150, 100, "n"],
    [150, 166, "s"],
    [92, 130, "w"],
    [207, 130, "e"],
    // 8 px is the reach
    [150, 91, null],
    [91, 130, null],
    [150, 130, null],
    [300, 100, null],
  ])("(%d, %d)", (x, y, expected) => {
    expect(handleAt(sel, x, y)).toBe(expected);
  });

  it("gives each handle its cursor, the move cursor over the selection and a crosshair elsewhere", () => {
    expect(captureCursor({ handle: "ne", autoSnap: false, overSelection: true })).toBe("nesw-resize");
    expect(captureCursor({ handle: "s", autoSnap: false, overSelection: false })).toBe("ns-resize");
    expect(captureCursor({ handle: null, autoSnap: false, overSelection: true })).toBe("move");
    expect(captureCursor({ handle: null, autoSnap: true, overSelection: true })).toBe("crosshair");
    expect(captureCursor({ handle: null, autoSnap: false, overSelection: false })).toBe("crosshair");
  });
});

describe("windowAt", () => {
  // Topmost first: a dialog over its main window, a neighbour to the right sharing an edge.
  const rects = [R(50, 50, 100, 100), R(0, 0, 300, 300), R(300, 0, 200, 300)];
  it.each<[string, number, number, Rect | null]>([
    ["the topmost window wins", 60, 60, R(50, 50, 100, 100)],
    ["left and top edges belong to the window", 50, 50, R(50, 50, 100, 100)],
    ["right edge belongs to the next one", 150, 60, R(0, 0, 300, 300)],
    ["a shared edge goes to the window starting there", 300, 10, R(300, 0, 100, 300)],
    ["clamped to the viewport", 350, 10, R(300, 0, 100, 300)],
    ["nothing below the windows", 10, 350, null],
  ])("%s", (_case, x, y, expected) => {
    expect(windowAt(rects, { x, y }, 400, 400)).toEqual(expected);
  });

  it("keeps only answers that are rectangles of at least 2 × 2", () => {
    expect(readRect({ x: 1, y: 2, width: 3, height: 4 })).toEqual(R(1, 2, 3, 4));
    expect(readRect({ x: 1, y: 2, width: 1.5, height: 40 })).toBeNull();
    expect(readRect({ x: "1", y: 2, width: 30, height: 40 })).toBeNull();
    expect(readRect(null)).toBeNull();
    expect(readRectList([R(0, 0, 10, 10), R(0, 0, 1, 10), null, R(5, 5, 2, 2)])).toEqual([R(0, 0, 10, 10), R(5, 5, 2, 2)]);
    expect(readRectList(null)).toBeNull();
    expect(readRectList({})).toBeNull();
  });
});

describe("size label and action bar", () => {
  it.each<[Rect, number, string]>([
    [R(0, 0, 100.4, 50), 1.5, "151 × 75"],
    [R(0, 0, 1920, 1080), 1, "1920 × 1080"],
    [R(0, 0, 0.2, 0.2), 2, "0 × 0"],
  ])("%o at ratio %d reads %s", (r, dpr, text) => {
    expect(sizeLabel(r, dpr)).toBe(text);
  });

  it.each<[string, Rect, { top: number; left: number }]>([
    ["above the selection", R(40.4, 100, 50, 50), { top: 74, left: 40 }],
    ["inside its top near the screen's top", R(40, 30, 50, 50), { top: 38, left: 40 }],
    ["kept on screen at the left", R(-10, 100, 50, 50), { top: 74, left: 0 }],
    ["kept on screen at the right", R(950, 100, 50, 50), { top: 74, left: 840 }],
  ])("size label %s", (_case, r, expected) => {
    expect(sizeLabelPosition(r, 1000)).toEqual(expected);
  });

  it.each<[string, Rect, number, number]>([
    ["8 px below the selection", R(100, 100, 200, 100), 600, 208],
    ["above it without room below", R(100, 500, 200, 80), 600, 446],
    ["inside its bottom with room neither below nor above", R(100, 20, 200, 560), 600, 526],
    ["never above 8 px", R(0, 0, 100, 40), 60, 8],
  ])("action bar %s", (_case, r, viewportHeight, top) => {
    expect(actionBarTop(r, viewportHeight)).toBe(top);
  });

  it.each<[string, Rect, number]>([
    ["centred under the selection", R(400, 100, 200, 100), 0],
    ["kept 210 px from the left edge", R(0, 100, 100, 100), -290],
    ["kept 210 px from the right edge", R(900, 100, 100, 100), 290],
  ])("action bar %s", (_case, r, offset) => {
    expect(actionBarOffset(r, 1000)).toBe(offset);
  });
});
