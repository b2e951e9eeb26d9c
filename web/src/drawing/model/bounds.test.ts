import { expect, test } from "vitest";
import { record } from "../testing/records";
import { computeBounds, paddedBounds } from "./bounds";
import type { DrawingAction } from "./types";

const r = (a: { x1: number; y1: number; x2: number; y2: number } | undefined) =>
  a && [a.x1, a.y1, a.x2, a.y2].map((v) => Math.round(v * 1000) / 1000);

const s = Math.round((Math.SQRT1_2 * 100 + 20) * 1000) / 1000;

test.each<[string, DrawingAction, number[] | undefined]>([
  ["thin stroke gets the 20 px minimum", record("pen", [[10, 10], [50, 30]]), [-10, -10, 70, 50]],
  ["wide stroke pads half its width plus 10", record("highlighter", [[0, 0], [100, 0]], { lineWidth: 40 }), [-30, -30, 130, 30]],
  ["no points, no bounds", record("line", []), undefined],
  ["rotated rect bounds its turned corners", record("rect", [[-50, -50], [50, 50]], { rotation: Math.PI / 4 }), [-s, -s, s, s]],
  ["a bent line reaches its curve's extreme, not its control point", record("line", [[0, 0], [50, 100], [100, 0]]), [-20, -20, 120, 70]],
  ["a bent stroke without the lock is a plain path", record("pen", [[0, 0], [50, 100], [100, 0]]), [-20, -20, 120, 120]],
  ["text: 24 px and 200 px when absent, margins 10 and 20", record("text", [[100, 100]], { text: "a\nb" }), [90, 74.5, 320, 156.5]],
  [
    "text: the enabled outline widens the margins",
    record("text", [[100, 100]], { text: "a", fontSize: 10, textWidth: 50, textOutline: { enabled: true, colorMode: "auto", color: "#FFFFFF", width: 4 } }),
    [86, 79.5, 174, 120.5],
  ],
  ["stamp: circle of 0.82 × size plus its shadow's reach", record("stamp", [[0, 0]], { text: "1", fontSize: 10 }), [-15.45, -15.45, 15.45, 15.45]],
  ["stamp: longer labels and stretch", record("stamp", [[0, 0]], { text: "12", fontSize: 10, stretchX: 2 }), [-26.45, -16.85, 26.45, 16.85]],
])("%s", (_name, action, expected) => {
  expect(r(computeBounds(action))).toEqual(expected);
});

test("rect and ellipse hit records follow their first two points", () => {
  const rect = record("rect", [[30, 40], [10, 0]]);
  const ellipse = record("ellipse", [[0, 0], [20, 10]]);
  expect(rect.rectHit).toEqual({ x0: 10, y0: 0, x1: 30, y1: 40 });
  expect(ellipse.ellipseHit).toEqual({ cx: 10, cy: 5, rx: 10, ry: 5 });
  expect(record("ellipse", [[0, 0]]).ellipseHit).toBeUndefined();
});

test("padded bounds of a record without a cached box are computed", () => {
  const a = record("arrow", [[0, 0], [10, 0]]);
  delete a.bbox;
  expect(r(paddedBounds(a))).toEqual([-20, -20, 30, 20]);
});
