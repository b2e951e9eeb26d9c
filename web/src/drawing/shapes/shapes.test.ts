import { describe, expect, test } from "vitest";
import { drawStroke, testEngine } from "../testing/engine";
import { angleSnap, normalizeAngleSnapStep } from "./angleSnap";
import { arrowGeometry, arrowSizes } from "./arrow";
import { isCircle } from "./ellipse";

describe("angle snap", () => {
  test("a line at 40° snaps to 45° and keeps its length", () => {
    const a = { x: 10, y: 10 };
    const q = { x: 10 + 100 * Math.cos((40 * Math.PI) / 180), y: 10 + 100 * Math.sin((40 * Math.PI) / 180) };
    const s = angleSnap(q, a, 15);
    expect(Math.atan2(s.y - a.y, s.x - a.x)).toBeCloseTo(Math.PI / 4, 9);
    expect(Math.hypot(s.x - a.x, s.y - a.y)).toBeCloseTo(100, 9);
    expect(angleSnap(a, a, 15)).toEqual(a);
    expect(angleSnap({ x: 100, y: 1 }, { x: 0, y: 0 }, Number.NaN).y).toBeCloseTo(0, 9);
  });

  test.each([[0, 1], [500, 90], [Number.POSITIVE_INFINITY, 15], ["7", 15], [22.5, 22.5]])("step %s is kept as %s", (given, kept) => {
    expect(normalizeAngleSnapStep(given)).toBe(kept);
  });
});

describe("drawing shapes", () => {
  const endOf = (tool: "rect" | "ellipse" | "line", to: [number, number], constrain: boolean) => {
    const { engine } = testEngine();
    engine.setTool(tool);
    engine.startDraw({ x: 100, y: 100 });
    engine.drawBatch([{ x: 0, y: 0 }, { x: to[0], y: to[1] }], constrain);
    engine.endDraw();
    return engine.model.actions[0].points.map((p) => [Math.round(p.x * 100) / 100, Math.round(p.y * 100) / 100]);
  };

  test.each<[string, "rect" | "ellipse" | "line", [number, number], boolean, number[][]]>([
    ["rect follows the newest sample", "rect", [150, 130], false, [[100, 100], [150, 130]]],
    ["Alt rect is a square in the pointer's quadrant", "rect", [60, 130], true, [[100, 100], [60, 140]]],
    ["Alt ellipse is a circle around the press point", "ellipse", [130, 140], true, [[50, 50], [150, 150]]],
    ["Alt line snaps around its start", "line", [200, 103], true, [[100, 100], [200.04, 100]]],
  ])("%s", (_name, tool, to, constrain, points) => {
    expect(endOf(tool, to, constrain)).toEqual(points);
  });

  test("a press and release without moving leaves a one-point record", () => {
    const { engine } = testEngine();
    drawStroke(engine, "arrow", [[5, 5]]);
    expect(engine.model.actions[0].points).toEqual([{ x: 5, y: 5, pressure: 0.5 }]);
    expect(engine.model.actions[0].bbox).toEqual({ x1: -15, y1: -15, x2: 25, y2: 25 });
  });
});

test.each([
  [10, 10, true],
  [100, 101, true],
  [100, 102.1, false],
  [1.5, 1.5, false],
  [50, 51, true],
])("an ellipse of half-axes %s and %s is a circle: %s", (rx, ry, circle) => {
  expect(isCircle(rx, ry)).toBe(circle);
});

describe("arrows", () => {
  test.each([
    [3, 18, 16],
    [10, 50, 50],
  ])("width %s has a head %s long and %s wide", (w, length, width) => {
    const s = arrowSizes(w);
    expect([s.headLength, s.headHalfWidth * 2]).toEqual([length, width]);
  });

  test("an arrow under 2 px is invisible; a short one's head is 45% of it", () => {
    expect(arrowGeometry([{ x: 0, y: 0 }, { x: 1.9, y: 0 }], 3.25)).toBeUndefined();
    const a = arrowGeometry([{ x: 0, y: 0 }, { x: 30, y: 0 }], 3.25)!;
    expect(a.shaft[1].x).toBeCloseTo(30 - 13.5, 9);
    expect(a.outline).toHaveLength(7);
    const long = arrowGeometry([{ x: 0, y: 0 }, { x: 100, y: 0 }], 3.25)!;
    expect(long.shaft[1].x).toBeCloseTo(82, 9);
  });

  test("a bent arrow's head points along the last control segment and ends at the last point", () => {
    const a = arrowGeometry([{ x: 0, y: 0 }, { x: 100, y: 0 }, { x: 100, y: 100 }], 3.25)!;
    expect(a.head[1]).toEqual({ x: 100, y: 100 });
    expect(a.head[0].y).toBeCloseTo(a.head[2].y, 6);
    expect(arrowGeometry([{ x: 0, y: 0 }, { x: 0.5, y: 0 }, { x: 1, y: 0 }], 3.25)).toBeUndefined();
  });
});
