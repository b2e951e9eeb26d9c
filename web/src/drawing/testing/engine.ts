// An engine for tests, with helpers that draw through the stroke life cycle.
import { DrawingEngine } from "../engine/engine";
import type { ToolId } from "../tables/tools";
import { FakePort } from "./fakePort";

export function testEngine(): { engine: DrawingEngine; port: FakePort } {
  const port = new FakePort();
  return { engine: new DrawingEngine({ port }), port };
}

/** Draws one stroke of `tool` through `points` (the first is the press). */
export function drawStroke(engine: DrawingEngine, tool: ToolId, points: [number, number][], pointerType = "mouse"): void {
  engine.setTool(tool);
  const [first, ...rest] = points;
  engine.startDraw({ x: first[0], y: first[1], pressure: 0.5, timeStamp: 0 }, pointerType);
  rest.forEach(([x, y], i) => engine.draw({ x, y, pressure: 0.5, timeStamp: (i + 1) * 8 }));
  engine.endDraw();
}
