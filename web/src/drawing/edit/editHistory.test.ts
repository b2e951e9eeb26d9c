import { describe, expect, test } from "vitest";
import { seeded } from "../testing/random";
import { editorSetup } from "./testing";
import type { HandleId } from "../selection/frames";

const TOOLS = ["pen", "rect", "ellipse", "line", "arrow", "highlighter", "text", "stamp"] as const;

describe("edits over shared eraser cuts", () => {
  test.each([1, 2, 3, 4, 5, 6, 7, 8])("seed %i: undoing every edit restores every record and every cut; redo replays them", (seed) => {
    const rnd = seeded(seed);
    const { engine, port, add, erase, sel, reshape } = editorSetup();
    const r = (n: number) => Math.floor(rnd() * n);
    // Records crowded together, so erasers cross several of them.
    for (let i = 0; i < 8; i++) {
      const tool = TOOLS[r(TOOLS.length)];
      const x = 100 + r(200);
      const y = 100 + r(200);
      if (tool === "text") add(tool, [[x, y]], { text: "ab\ncd", fontSize: 20, textWidth: 60 });
      else if (tool === "stamp") add(tool, [[x, y]], { text: "7", fontSize: 16 });
      else add(tool, [[x, y], [x + 60 + r(80), y + 20 + r(60)], [x + 30, y + 90]].slice(0, tool === "pen" || tool === "highlighter" ? 3 : 2) as [number, number][]);
    }
    for (let i = 0; i < 3; i++) erase([[100 + r(250), 80], [100 + r(250), 400]]);
    expect(engine.model.actions.some((a) => (a.attachedErasers?.length ?? 0) > 0)).toBe(true);
    const base = engine.model.undoStack.length;
    const startRefs = [...engine.model.actions];
    const start = JSON.stringify(engine.model.actions);

    const m = engine.model;
    const pick = () => m.actions[r(m.actions.length)];
    const pickSome = () => m.actions.filter(() => rnd() < 0.5).slice(0, 4);
    const point = () => ({ x: 50 + r(400), y: 50 + r(400) });
    const edits = [
      () => {
        sel.setSelection(pickSome());
        port.advance(r(2) ? 100 : 700);
        sel.nudgeSelected(r(3) - 1, r(3) - 1);
      },
      () => {
        const some = pickSome();
        if (!some.length) return;
        sel.beginDragMany(some);
        sel.updateDragOffset(r(60) - 30, r(60) - 30);
        sel.endDrag();
      },
      () => {
        const a = pick();
        sel.setSelection([a]);
        const handles: HandleId[] = ["tl", "tr", "br", "bl", "rotate", "p0", "p1", "bend"];
        if (!reshape.beginReshape(a, handles[r(handles.length)], point())) return;
        reshape.updateReshape(point(), rnd() < 0.5, rnd() < 0.5);
        reshape.endReshape();
      },
      () => {
        const some = pickSome();
        if (some.length < 2) return;
        sel.setSelection(some);
        const handles: HandleId[] = ["tl", "tr", "br", "bl", "rotate"];
        reshape.beginGroupReshape(handles[r(handles.length)], point());
        reshape.updateReshape(point(), rnd() < 0.5, rnd() < 0.5);
        reshape.endReshape();
      },
      () => erase([[r(400), r(400)], [r(400), r(400)]]),
      () => {
        sel.setSelection(pickSome());
        sel.copySelection();
        sel.pasteClipboard();
      },
      () => {
        sel.setSelection(pickSome());
        sel.setSelectedColor(["#FF3B30", "#007AFF"][r(2)]);
        sel.setSelectedLineWidth([1.15, 5.47][r(2)]);
      },
      () => {
        engine.setEraserMode("object");
        engine.setTool("eraser");
        engine.startDraw(point());
        engine.draw(point());
        engine.endDraw();
      },
    ];
    for (let i = 0; i < 40; i++) if (m.actions.length) edits[r(edits.length)]();
    const end = JSON.stringify(m.actions);
    const endRefs = [...m.actions];
    const steps = m.undoStack.length - base;
    for (let i = 0; i < steps; i++) engine.undo();
    expect(m.actions).toEqual(startRefs);
    expect(m.actions.every((a, i) => a === startRefs[i])).toBe(true);
    expect(JSON.stringify(m.actions)).toBe(start);
    for (let i = 0; i < steps; i++) engine.redo();
    expect(m.actions.every((a, i) => a === endRefs[i])).toBe(true);
    expect(JSON.stringify(m.actions)).toBe(end);
  });
});
