import { describe, expect, test } from "vitest";
import { editorSetup } from "../edit/testing";

describe("selection", () => {
  test.each([
    // gaps between arrow presses (ms) → undo steps left
    [[100, 100, 100, 100, 100, 100, 100, 100, 100], 1],
    [[600], 1],
    [[601], 2],
    [[100, 700, 100], 2],
  ])("nudges %j apart leave %i undo step(s)", (gaps, steps) => {
    const { engine, port, add, sel } = editorSetup();
    const a = add("rect", [[100, 100], [200, 200]]);
    sel.setSelection([a]);
    const base = engine.model.undoStack.length;
    sel.nudgeSelected(1, 0);
    for (const gap of gaps) {
      port.advance(gap);
      sel.nudgeSelected(1, 0);
    }
    expect(engine.model.undoStack.length - base).toBe(steps);
    expect(a.points[0].x).toBe(100 + gaps.length + 1);
    for (let i = 0; i < steps; i++) engine.undo();
    expect(a.points[0].x).toBe(100);
  });

  test("pastes land 12 px then 24 px off; copying again starts over; copying nothing keeps the clipboard", () => {
    const { engine, add, sel } = editorSetup();
    const a = add("rect", [[100, 100], [200, 200]]);
    sel.setSelection([a]);
    expect(sel.copySelection()).toBe(1);
    sel.pasteClipboard();
    const first = engine.model.actions.at(-1)!;
    sel.pasteClipboard();
    const second = engine.model.actions.at(-1)!;
    expect([first.points[0].x, second.points[0].x]).toEqual([112, 124]);
    expect(engine.model.selection).toEqual([second]);
    sel.clearSelection();
    expect(sel.copySelection()).toBe(0);
    expect(sel.hasCopiedActions()).toBe(true);
    sel.pasteClipboard();
    expect(engine.model.actions.at(-1)!.points[0].x).toBe(136);
    sel.setSelection([a]);
    sel.copySelection();
    sel.pasteClipboard();
    expect(engine.model.actions.at(-1)!.points[0].x).toBe(112);
    // After a hard reset the clipboard is still there, the offset starts over.
    engine.hardReset();
    expect(sel.pasteClipboard()).toBe(1);
    expect(engine.model.actions[0].points[0].x).toBe(112);
  });

  test("a press and release without a move brings the record to the top and leaves no undo entry", () => {
    const { engine, add, sel } = editorSetup();
    const a = add("rect", [[100, 100], [200, 200]]);
    const b = add("rect", [[150, 150], [250, 250]]);
    const steps = engine.model.undoStack.length;
    sel.beginDrag(a);
    sel.endDrag();
    expect(engine.model.actions).toEqual([b, a]);
    expect(engine.model.undoStack.length).toBe(steps);
  });

  test("moving a record moves its erased gap with it and leaves the cut on the other record", () => {
    const { engine, add, erase, sel } = editorSetup();
    const a = add("pen", [[100, 100], [300, 100]]);
    const b = add("pen", [[100, 120], [300, 120]]);
    erase([[200, 80], [200, 140]]);
    const shared = a.attachedErasers![0];
    expect(b.attachedErasers![0]).toBe(shared);
    const sharedX = shared.points[0].x;
    sel.setSelection([a]);
    sel.beginDrag(a);
    sel.updateDragOffset(50, 10);
    sel.endDrag();
    expect(a.attachedErasers![0].points[0]).toMatchObject({ x: sharedX + 50 });
    expect(b.attachedErasers![0]).toBe(shared);
    expect(shared.points[0].x).toBe(sharedX);
    engine.undo();
    expect(a.attachedErasers![0]).toBe(shared);
  });

  test("a marquee's records, restyling and deleting each leave one undo step", () => {
    const { engine, add, sel } = editorSetup();
    const a = add("line", [[100, 100], [200, 100]]);
    const b = add("rect", [[300, 300], [400, 400]], { color: "#FF3B30" });
    sel.setSelection(engine.findActionsInRect({ x1: 90, y1: 90, x2: 410, y2: 410 }));
    expect(engine.model.selection).toEqual([a, b]);
    expect(sel.cycleSelectedColor(1)).toBe(true);
    // The first record's red is not a palette colour: the cycle starts at the palette's first.
    expect([a.color, b.color, engine.getState().currentColor]).toEqual(["#FF3B30", "#FF3B30", "#FF3B30"]);
    sel.cycleSelectedColor(1);
    expect([a.color, b.color]).toEqual(["#FF6B35", "#FF6B35"]);
    expect(sel.cycleSelectedDashStyle(1)).toBe(true);
    expect([a.dashStyle, b.dashStyle, engine.getState().shapeDashStyle]).toEqual(["dashed", "dashed", "dashed"]);
    sel.setSelectedLineWidth(9.2);
    expect([a.lineWidth, engine.getState().lineWidths.stroke]).toEqual([9.2, 9.2]);
    sel.removeSelected();
    expect(engine.model.actions).toEqual([]);
    const kinds = engine.model.undoStack.slice(-5).map((r) => r.type);
    expect(kinds).toEqual(["color", "color", "style", "lineWidth", "removeBatch"]);
    for (let i = 0; i < 5; i++) engine.undo();
    expect([a.color, b.color, a.dashStyle, a.lineWidth]).toEqual(["#FF0000", "#FF3B30", undefined, 3.25]);
    expect(engine.model.actions).toEqual([a, b]);
  });

  test("select all toggles: everything, then nothing", () => {
    const { add, sel } = editorSetup();
    expect(sel.toggleSelectAll()).toEqual({ count: 0, cleared: false });
    add("line", [[100, 100], [200, 100]]);
    add("line", [[100, 200], [200, 200]]);
    expect(sel.toggleSelectAll()).toEqual({ count: 2, cleared: false });
    expect(sel.toggleSelectAll()).toEqual({ count: 0, cleared: true });
  });
});
