import { describe, expect, test } from "vitest";
import { testEngine } from "../testing/engine";

describe("ink strokes", () => {
  test("samples closer than 0.5 px are dropped; points keep pressure and time", () => {
    const { engine } = testEngine();
    engine.startDraw({ x: 0, y: 0, pressure: 0, timeStamp: 5 }, "pen");
    engine.drawBatch([{ x: 0.3, y: 0.3, pressure: 0.7 }, { x: 0.6, y: 0, pressure: 2, timeStamp: 9 }, { x: Number.NaN, y: 1 }]);
    expect(engine.activeStroke?.points).toEqual([
      { x: 0, y: 0, pressure: 0.5, t: 5 },
      { x: 0.6, y: 0, pressure: 1, t: 9 },
    ]);
    expect(engine.getStrokeSamplingStats().minDistSq).toBe(0.25);
  });

  test("holding still for 500 ms turns a straight stroke into a two-point line that then follows the pointer", () => {
    const { engine, port } = testEngine();
    engine.startDraw({ x: 0, y: 0, pressure: 0.6 }, "pen");
    for (let x = 2; x <= 100; x += 2) engine.draw({ x, y: x % 4 ? 0.5 : 0, pressure: 0.6 });
    port.advance(499);
    expect(engine.activeStroke?.lockedLine).toBeUndefined();
    port.advance(1);
    expect(engine.activeStroke?.lockedLine).toBe(true);
    expect(engine.activeStroke?.points).toHaveLength(2);
    engine.draw({ x: 70, y: 73 }, true);
    const end = engine.activeStroke!.points[1];
    expect([Math.round(end.x), Math.round(end.y), end.pressure]).toEqual([72, 72, engine.activeStroke!.points[0].pressure]);
    engine.endDraw();
    expect(engine.model.actions[0]).toMatchObject({ lockedLine: true, tool: "pen" });
  });

  test("moving on restarts the hold; ending the stroke cancels it", () => {
    const { engine, port } = testEngine();
    engine.startDraw({ x: 0, y: 0 });
    for (let i = 1; i <= 5; i++) {
      port.advance(300);
      engine.draw({ x: i * 12, y: 0 });
    }
    expect(engine.activeStroke?.lockedLine).toBeUndefined();
    engine.endDraw();
    port.advance(1000);
    expect(engine.model.actions[0].lockedLine).toBeUndefined();
  });

  test("a width change mid-stroke: ink takes it at once, shapes keep theirs", () => {
    const { engine } = testEngine();
    engine.setTool("highlighter");
    engine.startDraw({ x: 0, y: 0 });
    engine.setLineWidth(2.51);
    expect(engine.activeStroke?.lineWidth).toBeCloseTo(17.57, 9);
    engine.endDraw();
    engine.setTool("rect");
    engine.startDraw({ x: 0, y: 0 });
    engine.setLineWidth(9.2);
    expect(engine.activeStroke?.lineWidth).toBe(3.25);
    expect(engine.getState().lineWidth).toBe(9.2);
    engine.endDraw();
  });

  test("the dash style follows a dash-capable stroke in progress", () => {
    const { engine } = testEngine();
    engine.startDraw({ x: 0, y: 0 });
    engine.setShapeDashStyle("dotted");
    expect(engine.activeStroke?.dashStyle).toBe("dotted");
    engine.setShapeDashStyle("bogus");
    expect(engine.activeStroke?.dashStyle).toBeUndefined();
    engine.endDraw();
    engine.setTool("highlighter");
    engine.setShapeDashStyle("dashed");
    engine.startDraw({ x: 0, y: 0 });
    expect(engine.activeStroke?.dashStyle).toBeUndefined();
  });

  test("select, text and stamp start no stroke", () => {
    const { engine } = testEngine();
    for (const tool of ["select", "text", "stamp"] as const) {
      engine.setTool(tool);
      expect(engine.startDraw({ x: 1, y: 1 })).toBe(false);
    }
    expect(engine.getState().isDrawing).toBe(false);
  });
});

test("state watchers hear of changes, and only of changes", () => {
  const { engine } = testEngine();
  let calls = 0;
  engine.subscribe(() => calls++);
  engine.setColor("#000000");
  engine.setColor("#000000");
  engine.setTool("rect");
  expect(calls).toBe(2);
  expect(engine.getState()).toMatchObject({ currentColor: "#000000", currentTool: "rect", lineWidth: 3.25 });
  engine.setLineWidths({ stroke: 920 });
  expect(engine.getState().lineWidth).toBe(9.2);
});

test("a stroke's start reaches the watchers once the frame with its first ink is painted", () => {
  // Their work (the page rendering again) would otherwise run before that frame and hold the ink back.
  const { engine, port } = testEngine();
  const seen: boolean[] = [];
  engine.subscribe(() => seen.push(engine.getState().isDrawing));
  engine.startDraw({ x: 5, y: 5 });
  port.flushFrames();
  expect(seen).toEqual([]);
  port.advance(0);
  expect(seen).toEqual([true]);
  engine.endDraw();
  expect(seen.at(-1)).toBe(false);
  // A click over before its frame leaves the watchers where the engine is.
  engine.startDraw({ x: 9, y: 9 });
  engine.endDraw();
  port.flushFrames();
  port.advance(0);
  expect(seen.at(-1)).toBe(false);
  expect(engine.getState().isDrawing).toBe(false);
});

test("a redo that puts ink back on top reaches the watchers once its frame is painted; an undo at once", () => {
  const { engine, port } = testEngine();
  engine.attachSurfaces(port.createSurface(0, 0), port.createSurface(0, 0));
  engine.resize({ width: 400, height: 300, dpr: 1 });
  engine.startDraw({ x: 5, y: 5 });
  engine.draw({ x: 80, y: 60 });
  engine.endDraw();
  port.flushFrames();
  port.advance(0);
  const seen: { canUndo: boolean; canRedo: boolean }[] = [];
  engine.subscribe(() => seen.push({ canUndo: engine.getState().canUndo, canRedo: engine.getState().canRedo }));
  engine.undo();
  expect(seen).toEqual([{ canUndo: false, canRedo: true }]);
  engine.redo();
  expect(seen).toHaveLength(1);
  port.flushFrames();
  port.advance(0);
  expect(seen).toEqual([{ canUndo: false, canRedo: true }, { canUndo: true, canRedo: false }]);
});
