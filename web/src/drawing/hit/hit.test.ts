import { describe, expect, test } from "vitest";
import { HitNodeCache } from "../ink/hitNodes";
import { refreshBounds } from "../model/bounds";
import { takeGeometrySnapshot } from "../model/snapshots";
import type { DrawingAction } from "../model/types";
import { testEngine } from "../testing/engine";
import { seeded } from "../testing/random";
import { record } from "../testing/records";
import { eraserShapeAt } from "./eraserShape";
import { hitsPoint } from "./pointTest";
import { hitsShape } from "./polygonTest";

function randomRecord(rnd: () => number): DrawingAction {
  const x = rnd() * 1800;
  const y = rnd() * 1000;
  const w = rnd() < 0.1 ? 3000 : rnd() * 300;
  const h = rnd() * 200;
  const extra: Partial<DrawingAction> = { lineWidth: 1 + rnd() * 30, rotation: rnd() < 0.3 ? rnd() * 6 : undefined };
  const kinds: (() => DrawingAction)[] = [
    () => record("pen", Array.from({ length: 2 + Math.floor(rnd() * 20) }, (_, i) => [x + i * 9, y + Math.sin(i) * h] as [number, number]), { ...extra, rotation: undefined }),
    () => record("highlighter", [[x, y], [x + w, y + h]], { lineWidth: 20, rotation: undefined }),
    () => record("line", [[x, y], [x + w / 2, y - h], [x + w, y]], { ...extra, rotation: undefined }),
    () => record("arrow", [[x, y], [x + w, y + h]], { ...extra, rotation: undefined }),
    () => record("rect", [[x, y], [x + w, y + h]], extra),
    () => record("ellipse", [[x, y], [x + w, y + h]], extra),
    () => record("text", [[x, y]], { text: "hello\nworld", fontSize: 10 + rnd() * 30, textWidth: 20 + rnd() * 200, rotation: extra.rotation }),
    () => record("stamp", [[x, y]], { text: rnd() < 0.5 ? "7" : "AB", fontSize: 10 + rnd() * 40, stretchX: 0.5 + rnd() * 2, rotation: extra.rotation }),
    () => record("eraser", [[x, y], [x + 50, y]], { lineWidth: 26 }),
  ];
  const a = kinds[Math.floor(rnd() * kinds.length)]();
  if (a.rotation === undefined) delete a.rotation;
  refreshBounds(a);
  if (rnd() < 0.05) delete a.bbox;
  return a;
}

describe("the grid", () => {
  test.each([11, 12, 13, 14])("seed %i: point and eraser queries equal a scan of the whole list", (seed) => {
    const rnd = seeded(seed);
    const { engine } = testEngine();
    const m = engine.model;
    for (let i = 0; i < 150; i++) engine.commitAction(randomRecord(rnd));
    // Edits that move records in the list and in the grid.
    for (let i = 0; i < 60; i++) {
      const r = rnd();
      const a = m.actions[Math.floor(rnd() * m.actions.length)];
      if (r < 0.25) engine.removeAction(m.positionOf(a));
      else if (r < 0.5) {
        const from = takeGeometrySnapshot(a, m.positionOf(a));
        a.points = a.points.map((p) => ({ ...p, x: p.x + 100, y: p.y - 50 }));
        refreshBounds(a);
        m.moveTo(a, m.actions.length);
        engine.pushUndo({ type: "drag", action: a, from, to: takeGeometrySnapshot(a, m.positionOf(a)) });
      } else if (r < 0.8) engine.undo();
      else engine.redo();
    }
    const nodes = new HitNodeCache();
    const mismatches: string[] = [];
    let hits = 0;
    for (let i = 0; i < 300; i++) {
      const q = { x: rnd() * 2000, y: rnd() * 1100 };
      const tolerance = rnd() < 0.5 ? 0 : rnd() * 30;
      const brute = [...m.actions.keys()].reverse().find((k) => hitsPoint(m.actions[k], q, tolerance));
      const found = engine.findActionAt(q, tolerance)?.index;
      if (found !== brute) mismatches.push(`point ${q.x},${q.y}: ${found} != ${brute}`);
      if (brute !== undefined) hits++;
      const shape = eraserShapeAt(q, 16 + rnd() * 64);
      const under = [...m.actions.keys()].reverse().filter((k) => hitsShape(m.actions[k], shape, nodes, true));
      const grid = engine.findActionsUnderShape(shape).map((f) => f.index);
      if (grid.join() !== under.join()) mismatches.push(`eraser ${q.x},${q.y}: ${grid} != ${under}`);
    }
    expect(mismatches).toEqual([]);
    expect(hits).toBeGreaterThan(30);
  }, 60_000);

  test.each(["remove", "drag", "dragBatch"] as const)("after undo of %s the record painted on top still wins", (kind) => {
    const { engine } = testEngine();
    const m = engine.model;
    const bottom = record("rect", [[0, 0], [100, 100]]);
    const top = record("rect", [[0, 0], [100, 100]]);
    engine.commitAction(bottom);
    engine.commitAction(top);
    if (kind === "remove") engine.removeAction(0);
    else {
      const from = takeGeometrySnapshot(bottom, 0);
      m.moveTo(bottom, 2);
      const item = { action: bottom, from, to: takeGeometrySnapshot(bottom, 1) };
      engine.pushUndo(kind === "drag" ? { type: "drag", ...item } : { type: "dragBatch", items: [item] });
    }
    expect(engine.findActionAt({ x: 0, y: 50 })?.action).toBe(kind === "remove" ? top : bottom);
    engine.undo();
    expect(m.actions).toEqual([bottom, top]);
    expect(engine.findActionAt({ x: 0, y: 50 })).toEqual({ action: top, index: 1 });
  });

  test("a query's tolerance reaches records of the neighbouring cell", () => {
    const { engine } = testEngine();
    engine.commitAction(record("pen", [[20, 160], [120, 160]]));
    // The stroke's bounds end at y = 180, inside the first row of cells; the point lies in the second.
    expect(engine.findActionAt({ x: 50, y: 195 }, 30)?.index).toBe(0);
    expect(engine.findActionAt({ x: 50, y: 195 }, 0)).toBeUndefined();
  });

  test("a record spanning more than 64 cells is still found", () => {
    const { engine } = testEngine();
    engine.commitAction(record("rect", [[0, 0], [3840, 2160]]));
    expect(engine.findActionAt({ x: 3840, y: 1000 })?.index).toBe(0);
  });
});

describe("point tests", () => {
  test.each<[string, DrawingAction, { x: number; y: number }, boolean]>([
    ["inside an unfilled rectangle, away from its edges", record("rect", [[0, 0], [200, 200]]), { x: 100, y: 100 }, false],
    ["within 10 px of a rectangle's edge", record("rect", [[0, 0], [200, 200]]), { x: 100, y: 9.5 }, true],
    ["a rotated rectangle's turned edge", record("rect", [[-100, -20], [100, 20]], { rotation: Math.PI / 2 }), { x: 20, y: 90 }, true],
    ["a rotated rectangle's unturned edge", record("rect", [[-100, -20], [100, 20]], { rotation: Math.PI / 2 }), { x: 90, y: 20 }, false],
    ["a large ellipse's outline between its 32 old sample points", record("ellipse", [[-1000, -600], [1000, 600]]), { x: 1000 * Math.cos(Math.PI / 32), y: 600 * Math.sin(Math.PI / 32) }, true],
    ["30 px outside a large ellipse", record("ellipse", [[-1000, -600], [1000, 600]]), { x: 1030, y: 0 }, false],
    ["the middle of a bent line's curve", record("line", [[0, 0], [50, 100], [100, 0]]), { x: 50, y: 50 }, true],
    ["a bent line's control point", record("line", [[0, 0], [50, 100], [100, 0]]), { x: 50, y: 100 }, false],
    ["a stamp's disc", record("stamp", [[0, 0]], { text: "1", fontSize: 20 }), { x: 15, y: 0 }, true],
    ["a stamp's square corner", record("stamp", [[0, 0]], { text: "1", fontSize: 20 }), { x: 13, y: 13 }, false],
    ["text inside its margin", record("text", [[0, 0]], { text: "abc", textWidth: 50 }), { x: 65, y: 0 }, true],
    ["eraser records", record("eraser", [[0, 0], [10, 0]]), { x: 5, y: 0 }, false],
  ])("%s: %s", (_name, action, q, hit) => {
    expect(hitsPoint(action, q)).toBe(hit);
  });
});

describe("eraser shape tests", () => {
  const nodes = new HitNodeCache();
  test.each<[string, DrawingAction, { x: number; y: number }, boolean]>([
    ["the stamp's ellipse", record("stamp", [[0, 0]], { text: "1", fontSize: 40 }), { x: 40, y: 0 }, true],
    ["only the stamp's square corner", record("stamp", [[0, 0]], { text: "1", fontSize: 40 }), { x: 32, y: 32 }, false],
    ["an ink stroke's body", record("pen", [[0, 0], [100, 0]], { lineWidth: 10 }), { x: 50, y: 12 }, true],
    ["beside an ink stroke", record("pen", [[0, 0], [100, 0]], { lineWidth: 10 }), { x: 50, y: 30 }, false],
    ["inside an unfilled rectangle", record("rect", [[0, 0], [200, 200]]), { x: 100, y: 100 }, false],
    ["text glyph box", record("text", [[0, 0]], { text: "abc", textWidth: 50 }), { x: 30, y: 0 }, true],
  ])("%s", (_name, action, at, hit) => {
    expect(hitsShape(action, eraserShapeAt(at, 16), nodes, true)).toBe(hit);
  });
});
