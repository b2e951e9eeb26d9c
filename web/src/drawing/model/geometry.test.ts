import { describe, expect, it } from "vitest";
import { rotatedBoxBounds, rotatedCorners } from "./geometry";

const box = { x1: 0, y1: 0, x2: 4, y2: 2 };
const center = { x: 2, y: 1 };
const round = (points: { x: number; y: number }[]) => points.map((p) => ({ x: +p.x.toFixed(6) + 0, y: +p.y.toFixed(6) + 0 }));

describe("rotated corners of a box", () => {
  it.each([
    { angle: 0, corners: [{ x: 0, y: 0 }, { x: 4, y: 0 }, { x: 4, y: 2 }, { x: 0, y: 2 }] },
    // A quarter turn (clockwise on screen) about the centre: the top left comes to the top right.
    { angle: Math.PI / 2, corners: [{ x: 3, y: -1 }, { x: 3, y: 3 }, { x: 1, y: 3 }, { x: 1, y: -1 }] },
    { angle: Math.PI, corners: [{ x: 4, y: 2 }, { x: 0, y: 2 }, { x: 0, y: 0 }, { x: 4, y: 0 }] },
  ])("turned by $angle", ({ angle, corners }) => {
    expect(round(rotatedCorners(box, center, angle))).toEqual(corners);
  });

  it("bound a turned box by its turned corners", () => {
    const turned = rotatedBoxBounds(box, center, Math.PI / 2);
    expect(round([{ x: turned.x1, y: turned.y1 }, { x: turned.x2, y: turned.y2 }])).toEqual([{ x: 1, y: -1 }, { x: 3, y: 3 }]);
    expect(rotatedBoxBounds(box, center, 0)).toEqual(box);
  });
});
