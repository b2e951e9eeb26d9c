import { describe, expect, test } from "vitest";
import { DrawingEngine } from "../engine/engine";
import { FakePort } from "../testing/fakePort";
import { record } from "../testing/records";

// A transparent window without compositing keeps stale pixels unless the page reports each frame
// that may have lowered alpha; a report on every inking frame would repaint the whole view per
// frame, so a stroke that only grows must not report.
function engineCountingResets() {
  const port = new FakePort();
  let resets = 0;
  const engine = new DrawingEngine({ port, onAlphaLowered: () => resets++ });
  engine.attachSurfaces(port.createSurface(0, 0), port.createSurface(0, 0));
  engine.resize({ width: 400, height: 300, dpr: 1 });
  engine.repaintNow();
  const frame = () => {
    engine.repaintNow();
    return resets;
  };
  return { engine, frame, resets: () => resets };
}

const sample = (x: number, y: number, timeStamp = 0) => ({ x, y, pressure: 0.5, timeStamp });

describe("frames that lower alpha are reported", () => {
  // Ending a stroke moves it from the preview into the history: the live ink it grew from (tails
  // to the pointer, chunks) is not the committed stroke's ink, and a translucent highlighter laid
  // over itself again would darken.
  test.each([
    ["pen", true],
    ["highlighter", true],
  ] as const)("a growing %s stroke reports nothing while drawn; its end reports: %s", (tool, endReports) => {
    const { engine, frame, resets } = engineCountingResets();
    const before = resets();
    engine.setTool(tool);
    engine.startDraw(sample(10, 10), "mouse");
    for (let i = 1; i < 10; i++) {
      engine.draw(sample(10 + i * 5, 10 + i * 3, i * 8));
      expect(frame()).toBe(before);
    }
    engine.endDraw();
    expect(frame() > before).toBe(endReports);
  });

  test.each([
    ["clearing", (e: DrawingEngine) => e.clearAll()],
    ["undoing", (e: DrawingEngine) => void e.undo()],
  ])("%s reports", (_name, act) => {
    const { engine, frame } = engineCountingResets();
    engine.commitAction(record("pen", [[10, 10], [100, 80]]));
    const before = frame();
    act(engine);
    expect(frame()).toBeGreaterThan(before);
  });

  // A redo that puts a stroke back on top only adds ink: its frame needs no fresh store, and one
  // follows that frame only where the stroke lies over other ink (whose edges are laid over again).
  test.each([
    ["over an empty part of the screen", 0, [[200, 200], [260, 240]]],
    ["over other ink", 1, [[40, 40], [90, 90]]],
  ] as const)("a redo that adds a stroke %s asks for no reset before its frame; resets after it: %i", (_name, after, points) => {
    const { engine, frame, resets } = engineCountingResets();
    engine.commitAction(record("pen", [[10, 60], [120, 60]]));
    engine.commitAction(record("pen", points.map(([x, y]) => [x, y])));
    engine.undo();
    const before = frame();
    engine.redo();
    expect(resets()).toBe(before);
    const port = engine.port as FakePort;
    port.flushFrames();
    port.advance(0);
    // The frame after the redo's is taken once the host has shown that one.
    expect(resets()).toBe(before);
    port.flushFrames();
    port.advance(0);
    expect(resets() - before).toBe(after);
  });

  test("a shape preview reports every frame it moves, and once more when it goes", () => {
    const { engine, frame } = engineCountingResets();
    engine.setTool("rect");
    engine.startDraw(sample(10, 10), "mouse");
    let last = frame();
    for (let i = 1; i < 5; i++) {
      engine.draw(sample(50 + i * 10, 50 + i * 10, i * 8));
      const now = frame();
      if (i > 1) expect(now).toBeGreaterThan(last);
      last = now;
    }
    engine.endDraw();
    expect(frame()).toBeGreaterThan(last);
  });
});
