import { describe, expect, test } from "vitest";
import { editorSetup } from "../edit/testing";
import type { Point } from "../model/quadratic";
import { groupFrame } from "../selection/frames";

const deg = (d: number) => (d * Math.PI) / 180;
const around = (c: Point, r: number, angleDeg: number): Point => ({ x: c.x + r * Math.cos(deg(angleDeg)), y: c.y + r * Math.sin(deg(angleDeg)) });
const xy = (pts: { x: number; y: number }[]) => pts.map((p) => [Math.round(p.x * 1000) / 1000, Math.round(p.y * 1000) / 1000]);

describe("reshaping one record", () => {
  test.each([
    // handle, pointer, Shift, Alt → the rectangle's two points
    ["br", { x: 400, y: 220 }, false, false, [[100, 100], [400, 220]]],
    ["br", { x: 400, y: 220 }, true, false, [[100, 100], [400, 250]]],
    ["tl", { x: 40, y: 90 }, true, false, [[40, 70], [300, 200]]],
    ["br", { x: 260, y: 170 }, false, true, [[140, 130], [260, 170]]],
    ["br", { x: 260, y: 170 }, true, true, [[140, 120], [260, 180]]],
    ["br", { x: 100, y: 100 }, false, false, [[100, 100], [101, 101]]],
  ] as const)("rect corner %s to %j (shift %s, alt %s)", (handle, p, shift, alt, expected) => {
    const { engine, add, sel, reshape } = editorSetup();
    const rect = add("rect", [[100, 100], [300, 200]]);
    sel.setSelection([rect]);
    expect(reshape.beginReshape(rect, handle, p)).toBe(true);
    reshape.updateReshape(p, shift, alt);
    reshape.endReshape();
    expect(xy(rect.points)).toEqual(expected);
    expect(engine.model.undoStack.at(-1)?.type).toBe("drag");
    engine.undo();
    expect(xy(rect.points)).toEqual([[100, 100], [300, 200]]);
  });

  test("Shift snaps a rectangle's absolute rotation but a group's rotation step", () => {
    const { add, sel, reshape } = editorSetup();
    const rect = add("rect", [[100, 100], [300, 200]], { rotation: deg(10) });
    const c = { x: 200, y: 150 };
    sel.setSelection([rect]);
    reshape.beginReshape(rect, "rotate", around(c, 80, -90));
    reshape.updateReshape(around(c, 80, -90 + 22), true, false);
    reshape.endReshape();
    expect(rect.rotation).toBeCloseTo(deg(30), 9);

    const other = add("line", [[500, 500], [600, 500]]);
    sel.setSelection([rect, other]);
    const before = rect.rotation!;
    const g = groupFrame([rect, other])!;
    const gcenter = { x: (g.x1 + g.x2) / 2, y: (g.y1 + g.y2) / 2 };
    // A press and a pointer 22° apart around the group centre turn the group by 15°.
    reshape.beginGroupReshape("rotate", around(gcenter, 100, -90));
    reshape.updateReshape(around(gcenter, 100, -90 + 22), true, false);
    reshape.endReshape();
    expect(rect.rotation).toBeCloseTo(before + deg(15), 9);
  });

  test("a bent line straightened back onto its chord is a two-point line again", () => {
    const { engine, add, sel, reshape } = editorSetup();
    const line = add("line", [[100, 100], [300, 100]]);
    sel.setSelection([line]);
    const steps = engine.model.undoStack.length;
    reshape.beginReshape(line, "bend", { x: 200, y: 100 });
    reshape.updateReshape({ x: 200, y: 150 }, false, false);
    expect(xy(line.points)).toEqual([[100, 100], [200, 200], [300, 100]]);
    reshape.updateReshape({ x: 200, y: 100 }, false, false);
    reshape.endReshape();
    expect(xy(line.points)).toEqual([[100, 100], [300, 100]]);
    expect(engine.model.undoStack.length).toBe(steps);

    reshape.beginReshape(line, "bend", { x: 200, y: 100 });
    reshape.updateReshape({ x: 200, y: 150 }, false, false);
    reshape.endReshape();
    expect(line.points).toHaveLength(3);
    engine.undo();
    expect(xy(line.points)).toEqual([[100, 100], [300, 100]]);
  });

  test("reshaping an erased rectangle removes its gaps, moving it keeps them; undo brings them back", () => {
    const { engine, add, erase, sel, reshape } = editorSetup();
    const rect = add("rect", [[100, 100], [300, 200]]);
    const pen = add("pen", [[100, 150], [300, 150]]);
    erase([[200, 80], [200, 220]]);
    const cut = rect.attachedErasers![0];
    sel.setSelection([rect]);
    sel.beginDrag(rect);
    sel.updateDragOffset(10, 0);
    sel.endDrag();
    expect(rect.attachedErasers).toHaveLength(1);
    reshape.beginReshape(rect, "br", { x: 310, y: 200 });
    reshape.updateReshape({ x: 350, y: 240 }, false, false);
    reshape.endReshape();
    expect(rect.attachedErasers).toBeUndefined();
    expect(pen.attachedErasers).toEqual([cut]);
    engine.undo();
    expect(rect.attachedErasers).toHaveLength(1);
    engine.undo();
    expect(rect.attachedErasers).toEqual([cut]);
  });

  test("stretching ink maps its erased gaps with it, and the shared cut on another record stays", () => {
    const { add, erase, sel, reshape } = editorSetup();
    const a = add("pen", [[100, 100], [300, 200]]);
    const b = add("pen", [[100, 210], [300, 210]]);
    erase([[200, 90], [200, 230]]);
    const cut = a.attachedErasers![0];
    const cutX = cut.points[0].x;
    sel.setSelection([a]);
    reshape.beginReshape(a, "br", { x: 300, y: 200 });
    reshape.updateReshape({ x: 500, y: 200 }, false, false);
    reshape.endReshape();
    expect(a.attachedErasers![0].points[0].x).toBeCloseTo(100 + (cutX - 100) * 2, 9);
    expect(b.attachedErasers![0]).toBe(cut);
    expect(cut.points[0].x).toBe(cutX);
  });

  test("a text corner with Shift scales it evenly; without, it stretches", () => {
    const { add, sel, reshape } = editorSetup();
    const text = add("text", [[100, 100]], { text: "hello", fontSize: 20, textWidth: 100 });
    sel.setSelection([text]);
    // Frame: x 102..202, y 87..113 (line height 26).
    reshape.beginReshape(text, "br", { x: 202, y: 113 });
    reshape.updateReshape({ x: 402, y: 113 }, false, false);
    expect([text.fontSize, text.stretchX, text.textWidth]).toEqual([20, 3, 300]);
    reshape.updateReshape({ x: 402, y: 113 }, true, false);
    expect([text.fontSize, text.stretchX, text.textWidth]).toEqual([60, undefined, 300]);
    reshape.endReshape();
  });
});
