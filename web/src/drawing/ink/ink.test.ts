import { describe, expect, test } from "vitest";
import { FakePort, RecordedPath } from "../testing/fakePort";
import { seeded } from "../testing/random";
import { record } from "../testing/records";
import type { StrokePoint } from "../model/types";
import { straightLineOf, wiggleCount } from "./holdToLine";
import { FLAT_PROFILE, inkRecipe, SPEED_PROFILE, TAPERED_PROFILE } from "./inkStyle";
import { LiveInk, planBakes, rangeNodes } from "./liveInk";
import { strokeMetrics } from "./metrics";
import { nibRadius } from "./nib";
import { writeOutline } from "./outline";
import { speedScaleAt } from "./speedScale";
import { StrokeBuilder } from "./strokeBuilder";
import { inkNodesOf } from "./strokeNodes";
import { taperLengths, taperNodes } from "./taper";

test.each([
  ["mouse ignores pressure", 3.25, 1, false, 1, 1.625],
  ["pen at pressure 0.5 is half the width", 3.25, 0.5, true, 1, 1.625],
  ["pen at full pressure is 1.45 times that", 3.25, 1, true, 1, 1.625 * 1.45],
  ["pen at the lowest pressure", 3.25, 0.05, true, 1, 1.625 * 0.595],
  ["a hairline still has a 0.5 px base", 0.2, 0.5, true, 1, 0.5],
  ["slow drawing thickens", 3.25, 0.5, false, 1.3, 1.625 * 1.3],
  ["a broken width falls back", Number.NaN, Number.NaN, true, Number.NaN, 0.5],
])("nib radius: %s", (_name, width, pressure, withPressure, scale, radius) => {
  expect(nibRadius(width, pressure, withPressure, scale)).toBeCloseTo(radius, 6);
});

describe("speed scale", () => {
  const at = (x: number, t?: number): StrokePoint => ({ x, y: 0, t });
  test.each([
    ["the first sample", 0, at(0, 0), at(10, 10), 1],
    ["no time stamp", 5, at(0), at(10, 10), 1],
    ["time running backwards", 5, at(0, 10), at(10, 10), 1],
    ["slow: 0.1 px/ms targets 1.3", 9, at(0, 0), at(1, 10), 1.045],
    ["fast: 30 px/ms targets 0.42", 9, at(0, 0), at(300, 10), 0.913],
    ["standing still targets 1.3", 9, at(0, 0), at(0, 10), 1.045],
  ])("%s", (_name, i, prev, sample, scale) => {
    expect(speedScaleAt(SPEED_PROFILE, 1, prev, sample, i)).toBeCloseTo(scale, 3);
  });

  const width = (dx: number, dt: number, taper: boolean) => {
    const points = Array.from({ length: 60 }, (_, i) => ({ x: i * dx, y: 0, t: i * dt }));
    const builder = new StrokeBuilder(inkRecipe("pen", false, taper), 3.25, false).pushAll(points);
    return (builder.nodes(30, 30)[0].r * 2) / 3.25;
  };

  // Pressed as the overlay shows, the busy X server hands the press and the first move over
  // together, stamped a millisecond apart: the stroke still starts at the nib's width, as one
  // pressed on an idle machine does, not at a flick's.
  test("the way from the press keeps the nib's width however close the first move's time stamp", () => {
    const startWidth = (firstMoveAt: number) => {
      const points = [{ x: 260, y: 400, t: 0 }, { x: 267, y: 400, t: firstMoveAt }];
      for (let i = 1; i <= 20; i++) points.push({ x: 267 + 8 * i, y: 400, t: firstMoveAt + 8 * i });
      const builder = new StrokeBuilder(inkRecipe("pen", false, true), 3.25, false).pushAll(points);
      return builder.nodes(0, 2).map((node) => node.r);
    };
    expect(startWidth(1)).toEqual(startWidth(8));
  });

  test("a mouse stroke drawn slowly is 1.3 times the preset, fast down to 0.42, constant with taper off", () => {
    expect(width(1, 10, true)).toBeCloseTo(1.3, 2);
    expect(width(50, 1, true)).toBeCloseTo(0.42, 2);
    expect(width(1, 10, false)).toBe(1);
    expect(width(50, 1, false)).toBe(1);
  });
});

describe("taper", () => {
  const straight = (spacing: number) => Array.from({ length: 40 }, (_, i) => ({ x: i * spacing, y: 0, r: 2 }));

  test("a slow start gets no start taper; a fast end a longer and thinner one", () => {
    const slow = strokeMetrics(straight(1));
    const fast = strokeMetrics(straight(5));
    expect(slow.entrySpeed).toBe(0);
    expect(taperLengths(200, 4, TAPERED_PROFILE, slow).start).toBe(0);
    const slowEnd = taperLengths(1000, 4, TAPERED_PROFILE, slow);
    const fastEnd = taperLengths(1000, 4, TAPERED_PROFILE, fast);
    expect(fastEnd.belly).toBeGreaterThan(slowEnd.belly);
    const tip = (m: typeof slow, lengths: typeof slowEnd) => taperNodes(straight(5), lengths, 4, TAPERED_PROFILE, m, true, true).at(-1)!.r;
    expect(tip(fast, fastEnd)).toBeLessThan(tip(slow, slowEnd));
    expect(taperLengths(1000, 4, FLAT_PROFILE, fast)).toEqual({ start: 0, belly: 0, thread: 0, skew: 0 });
  });

  test("tapers never take more than 70% of a short stroke", () => {
    const m = strokeMetrics(straight(5));
    const t = taperLengths(20, 10, TAPERED_PROFILE, m);
    expect(t.start + t.belly).toBeCloseTo(14, 6);
  });

  test("a curving end leans the taper into the turn", () => {
    // A path that turns left (negative turn in screen coordinates) at its end.
    const nodes = Array.from({ length: 40 }, (_, i) => {
      const a = i < 30 ? 0 : -(i - 30) * 0.15;
      return { x: i * 4, y: i < 30 ? 0 : Math.sin(a) * (i - 30) * 2, r: 3 };
    });
    const m = strokeMetrics(nodes);
    expect(m.turn).toBeLessThan(0);
    const tapered = taperNodes(nodes, taperLengths(160, 6, TAPERED_PROFILE, m), 6, TAPERED_PROFILE, m, false, true);
    const last = tapered.at(-2)!;
    const original = nodes.at(-2)!;
    // The normal (−dy, dx) points to +y here; a negative turn moves the nodes to −y.
    expect(last.y).toBeLessThan(original.y + 1e-9);
  });
});

describe("holding still makes a line", () => {
  const pts = (f: (i: number) => [number, number], n = 30) => Array.from({ length: n }, (_, i) => ({ x: f(i)[0], y: f(i)[1], pressure: 0.5 }));

  test.each([
    ["a straight 100 px stroke", true, pts((i) => [i * 3.4, 0])],
    ["a slightly wobbly stroke", true, pts((i) => [i * 3.4, Math.sin(i / 3) * 2])],
    ["11 px held still", false, pts((i) => [i * 0.38, 0])],
    ["a clear S-curve", false, pts((i) => [i * 4, Math.sin((i / 29) * 2 * Math.PI) * 12])],
    ["a bow off the chord", false, pts((i) => [i * 4, Math.sin((i / 29) * Math.PI) * 20])],
    ["a single sample", false, pts(() => [0, 0], 1)],
  ])("%s: locks %s", (_name, locks, samples) => {
    expect(straightLineOf(samples) !== undefined).toBe(locks);
  });

  test("an S within the deviation band still counts two wiggles", () => {
    const s = pts((i) => [i * 10, Math.sin((i / 29) * 2 * Math.PI) * 10]);
    expect(wiggleCount(s, 5)).toBe(2);
  });

  test("the line's pressure leaves out where the pointer rested", () => {
    const samples = [
      ...Array.from({ length: 20 }, (_, i) => ({ x: i * 5, y: 0, pressure: 0.8 })),
      ...Array.from({ length: 10 }, () => ({ x: 96, y: 0, pressure: 0.2 })),
    ];
    const line = straightLineOf(samples)!;
    expect(line[0].pressure).toBeCloseTo(0.8, 6);
    expect(line[1]).toEqual({ x: 96, y: 0, pressure: line[0].pressure });
  });
});

describe("live ink", () => {
  test.each<[number, number, [number, number][], number]>([
    [96, 0, [], 0],
    [97, 0, [[0, 64]], 56],
    [152, 56, [], 56],
    [153, 56, [[56, 120]], 112],
    [400, 0, [[0, 367]], 359],
    [10, 5, [], 5],
  ])("%i samples from %i bake %j and go on at %i", (count, first, ranges, next) => {
    expect(planBakes(count, first)).toEqual({ ranges, firstUnbaked: next });
  });

  test("a long stroke keeps its tail within 96 samples and bakes each part once", () => {
    const port = new FakePort();
    const live = new LiveInk(port);
    const stroke = record("pen", [[0, 0]]);
    delete stroke.bbox;
    const preview = port.createSurface(200, 100);
    const target = { ctx: preview.getContext(), scale: 1, width: 200, height: 100 };
    let longestTail = 0;
    for (let i = 1; i < 500; i++) {
      stroke.points.push({ x: i, y: Math.sin(i / 10) * 20 + 50, pressure: 0.5 });
      live.paint(target, stroke, true);
      longestTail = Math.max(longestTail, stroke.points.length - live.unbakedFrom);
    }
    expect(longestTail).toBeLessThanOrEqual(96);
    let chunks = 0;
    for (let count = 2, first = 0; count < 500; count++) {
      const plan = planBakes(count, first);
      chunks += plan.ranges.length;
      first = plan.firstUnbaked;
    }
    expect(chunks).toBeGreaterThan(5);
    expect(port.surfaces.find((s) => s.count("fill") > 0 && s !== preview)?.count("fill")).toBe(chunks);
  }, 60_000);
});

test("degenerate input never gives NaN", () => {
  const rnd = seeded(99);
  let bad = 0;
  for (let round = 0; round < 150; round++) {
    const n = 1 + Math.floor(rnd() * 40);
    const points: StrokePoint[] = [];
    for (let i = 0; i < n; i++) {
      const repeat = points.length > 0 && rnd() < 0.4;
      const prev = points[points.length - 1];
      points.push({
        x: repeat ? prev.x : rnd() * 100,
        y: repeat ? prev.y : rnd() * 100,
        pressure: [undefined, 0, -1, 2, Number.NaN, rnd()][Math.floor(rnd() * 6)],
        t: rnd() < 0.2 ? undefined : rnd() < 0.3 ? (prev?.t ?? 0) - rnd() * 5 : (prev?.t ?? 0) + rnd() * 3,
      });
    }
    const action = record(rnd() < 0.5 ? "pen" : "highlighter", [], { pointerType: rnd() < 0.5 ? "pen" : "mouse", lineWidth: rnd() < 0.1 ? 0.01 : rnd() * 40 });
    action.points = points;
    if (rnd() < 0.1) action.lockedLine = points.length <= 3;
    const check = (values: number[]) => values.forEach((v) => Number.isFinite(v) || bad++);
    for (const taper of [true, false]) {
      const nodes = inkNodesOf(action, taper, rnd() < 0.5);
      nodes.forEach((node) => check([node.x, node.y, node.r]));
      const path = new RecordedPath();
      writeOutline(path, nodes);
      path.ops.forEach((op) => check(op.args as number[]));
      const builder = new StrokeBuilder(inkRecipe(action.tool, false, taper), action.lineWidth, true).pushAll(points);
      rangeNodes(builder, action, taper, 0, points.length - 1).forEach((node) => check([node.x, node.y, node.r]));
    }
  }
  expect(bad).toBe(0);
}, 60_000);
