// An engine with the editing tools, and records committed onto it, for tests.
import { testEngine } from "../testing/engine";
import { record } from "../testing/records";
import type { DrawingAction } from "../model/types";
import { DrawingEditor } from "./editor";

export function editorSetup() {
  const { engine, port } = testEngine();
  engine.resize({ width: 1440, height: 900, dpr: 1 });
  const editor = new DrawingEditor(engine);
  const add = (tool: DrawingAction["tool"], points: [number, number][], extra: Partial<DrawingAction> = {}) => {
    const a = record(tool, points, extra);
    engine.commitAction(a);
    return a;
  };
  /** An eraser stroke (stroke mode) through the points. */
  const erase = (points: [number, number][]) => {
    engine.setEraserMode("stroke");
    engine.setTool("eraser");
    const [first, ...rest] = points;
    engine.startDraw({ x: first[0], y: first[1] });
    for (const [x, y] of rest) engine.draw({ x, y });
    engine.endDraw();
  };
  return { engine, port, editor, add, erase, sel: editor.selection, reshape: editor.reshape };
}
