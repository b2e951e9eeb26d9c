import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installMockBridge, type MockBridge } from "../bridge/mock";
import { drawStroke, testEngine } from "../drawing/testing/engine";
import { MAX_PAGES, PageBook } from "./pages";

let mock: MockBridge;
beforeEach(() => {
  mock = installMockBridge({ handlers: { export_page_png: () => "/home/u/exports/Scorvel-page-1.png" } });
});
afterEach(() => mock.uninstall());

function book() {
  const { engine } = testEngine();
  return { engine, pages: new PageBook(engine) };
}

const strokes = (engine: ReturnType<typeof testEngine>["engine"]) => engine.model.actions.map((a) => a.tool);

describe("pages", () => {
  it("switching stores the live page and restores the other without undo history", () => {
    const { engine, pages } = book();
    drawStroke(engine, "pen", [[10, 10], [60, 60]]);
    drawStroke(engine, "rect", [[10, 10], [60, 60]]);
    expect(pages.newPage()).toBe(true);
    expect(strokes(engine)).toEqual([]);
    expect(pages.getState().activeIndex).toBe(1);
    drawStroke(engine, "ellipse", [[10, 10], [60, 60]]);

    expect(pages.switchTo(0)).toBe(true);
    expect(strokes(engine)).toEqual(["pen", "rect"]);
    expect(engine.getState().canUndo).toBe(false);
    expect(pages.switchTo(1)).toBe(true);
    expect(strokes(engine)).toEqual(["ellipse"]);
  });

  // Two pages, the second active.
  it.each([
    [-1, false],
    [1, false],
    [2, false],
    [0.5, false],
    [Number.NaN, false],
    [0, true],
  ])("switching to %s gives %s", (index, switched) => {
    const { pages } = book();
    pages.newPage();
    expect(pages.switchTo(index)).toBe(switched);
    expect(pages.getState().activeIndex).toBe(switched ? index : 1);
  });

  it("refuses the 21st page and keeps 20", () => {
    const { pages } = book();
    for (let i = 1; i < MAX_PAGES; i++) expect(pages.newPage()).toBe(true);
    expect(pages.pageCount).toBe(20);
    expect(pages.newPage()).toBe(false);
    expect(pages.pageCount).toBe(20);
    expect(pages.getState().activeIndex).toBe(19);
  });

  // Pages are labelled by the tool of their one stroke; `active` is the page shown before deleting.
  it.each([
    { count: 1, active: 0, left: [""], shown: 0, canvas: [] },
    { count: 3, active: 2, left: ["pen", "rect"], shown: 1, canvas: ["rect"] },
    { count: 3, active: 0, left: ["rect", "ellipse"], shown: 0, canvas: ["rect"] },
    { count: 3, active: 1, left: ["pen", "ellipse"], shown: 1, canvas: ["ellipse"] },
  ])("deleting page $active of $count shows page $shown", ({ count, active, left, shown, canvas }) => {
    const { engine, pages } = book();
    const tools = ["pen", "rect", "ellipse"] as const;
    for (let i = 0; i < count; i++) {
      if (i > 0) pages.newPage();
      drawStroke(engine, tools[i], [[10, 10], [60, 60]]);
    }
    pages.switchTo(active);
    expect(pages.deleteCurrent()).toBe(true);
    expect(pages.getState().activeIndex).toBe(shown);
    expect(strokes(engine)).toEqual(canvas);
    pages.switchTo(shown === 0 ? 1 : 0); // stores the shown page
    const labels = pages.getState().pages.map((text) => (text ? JSON.parse(text)[0]?.tool ?? "" : ""));
    expect(labels).toEqual(left);
  });

  it("exports the live page on white through the host, and fails without a canvas", async () => {
    const { engine, pages } = book();
    engine.exportAsDataURL = (background?: string) => `data:image/png;base64,${background}`;
    await expect(pages.exportCurrent()).resolves.toBe("/home/u/exports/Scorvel-page-1.png");
    expect(mock.callsOf("export_page_png").map((c) => c.args)).toEqual([{ dataUrl: "data:image/png;base64,#FFFFFF" }]);
    engine.exportAsDataURL = () => null;
    await expect(pages.exportCurrent()).rejects.toThrow("export failed: canvas unavailable");
  });
});
