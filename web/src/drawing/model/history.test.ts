import { describe, expect, test } from "vitest";
import type { DrawingEngine } from "../engine/engine";
import { drawStroke, testEngine } from "../testing/engine";
import { seeded } from "../testing/random";
import { record } from "../testing/records";
import { refreshBounds } from "./bounds";
import { applyGeometrySnapshot, takeGeometrySnapshot, takeWidthSnapshot } from "./snapshots";
import type { DrawingAction, MoveItem, UndoType } from "./types";

const sameRefs = (a: readonly unknown[], b: readonly unknown[]) => a.length === b.length && a.every((v, i) => v === b[i]);

/** The list as identities plus a copy of every record's content. */
function snapshot(engine: DrawingEngine) {
  return { refs: [...engine.model.actions], content: JSON.stringify(engine.model.actions) };
}

function shift(action: DrawingAction, dx: number, dy: number) {
  action.points = action.points.map((p) => ({ ...p, x: p.x + dx, y: p.y + dy }));
  refreshBounds(action);
}

/** Edits of every kind, made the way the tools built on the engine make them. */
function edits(engine: DrawingEngine, rnd: () => number): Record<UndoType, () => void> {
  const m = engine.model;
  const pick = () => m.actions[Math.floor(rnd() * m.actions.length)];
  // A few records in random order (batches are not kept in list order).
  const some = () =>
    m.actions
      .filter(() => rnd() < 0.4)
      .slice(0, 4)
      .sort(() => rnd() - 0.5);
  const moves = (records: DrawingAction[], toTop: boolean): MoveItem[] => {
    const from = records.map((a) => takeGeometrySnapshot(a, m.positionOf(a)));
    records.forEach((a) => shift(a, rnd() * 40 - 20, rnd() * 40 - 20));
    if (toTop) records.forEach((a) => m.moveTo(a, m.actions.length));
    return records.map((a, i) => ({ action: a, from: from[i], to: takeGeometrySnapshot(a, m.positionOf(a)) }));
  };
  return {
    add: () => {
      const x = rnd() * 500;
      const y = rnd() * 500;
      drawStroke(engine, (["pen", "line", "rect", "ellipse", "arrow", "highlighter"] as const)[Math.floor(rnd() * 6)], [[x, y], [x + 30, y + 20], [x + 60, y + 5]]);
    },
    remove: () => engine.removeAction(Math.floor(rnd() * m.actions.length)),
    removeBatch: () => {
      const removed = some().map((action) => ({ action, index: m.positionOf(action) }));
      for (const r of [...removed].sort((a, b) => b.index - a.index)) m.remove(r.action);
      if (removed.length) engine.pushUndo({ type: "removeBatch", removed });
    },
    drag: () => {
      const [item] = moves([pick()], true);
      engine.pushUndo({ type: "drag", action: item.action, from: item.from, to: item.to });
    },
    dragBatch: () => {
      const records = some();
      if (records.length) engine.pushUndo({ type: "dragBatch", items: moves(records, true) });
    },
    nudge: () => {
      const records = some();
      if (records.length) engine.pushUndo({ type: "nudge", items: moves(records, false) });
    },
    style: () => {
      const a = pick();
      const before = a.dashStyle;
      a.dashStyle = before === "dashed" ? "dotted" : "dashed";
      engine.pushUndo({ type: "style", items: [{ action: a, before, after: a.dashStyle }] });
    },
    color: () => {
      const a = pick();
      const before = a.color;
      a.color = `#00${Math.floor(rnd() * 255).toString(16).padStart(2, "0")}00`;
      engine.pushUndo({ type: "color", items: [{ action: a, before, after: a.color }] });
    },
    lineWidth: () => {
      const a = pick();
      const before = takeWidthSnapshot(a);
      a.lineWidth = 1 + Math.floor(rnd() * 9);
      refreshBounds(a);
      engine.pushUndo({ type: "lineWidth", items: [{ action: a, before, after: takeWidthSnapshot(a) }] });
    },
    erase: () => {
      const eraser = record("eraser", [[rnd() * 500, rnd() * 500], [rnd() * 500, rnd() * 500]], { lineWidth: 26 });
      const targets = some().map((action) => {
        const before = action.attachedErasers;
        action.attachedErasers = [...(before ?? []), eraser];
        return { action, before, after: action.attachedErasers };
      });
      if (targets.length) engine.pushUndo({ type: "erase", targets });
    },
    paste: () => {
      const items = some().map((a) => {
        const copy: DrawingAction = JSON.parse(JSON.stringify(a));
        shift(copy, 12, 12);
        m.append(copy);
        return { action: copy, index: m.positionOf(copy) };
      });
      if (items.length) engine.pushUndo({ type: "paste", items });
    },
    selection: () => {
      const before = [...m.selection];
      m.selection = some();
      engine.pushUndo({ type: "selection", before, after: [...m.selection] });
    },
    clear: () => engine.clearAll(),
  };
}

describe("history", () => {
  test.each([1, 2, 3, 4, 5, 6, 7, 8])("seed %i: undo of every edit gives the first list back, redo the last", (seed) => {
    const rnd = seeded(seed);
    const { engine } = testEngine();
    engine.restoreActions(JSON.stringify([record("rect", [[0, 0], [40, 40]]), record("pen", [[5, 5], [80, 60]])]));
    const ops = edits(engine, rnd);
    const kinds = Object.keys(ops) as UndoType[];
    engine.setTool(seed % 2 ? "select" : "pen");
    // The list after every recorded edit: undo must walk back through exactly these, redo forward.
    const states = [snapshot(engine)];
    for (let step = 0; step < 80; step++) {
      const kind = engine.model.actions.length < 6 ? "add" : kinds[Math.floor(rnd() * kinds.length)];
      const stack = engine.model.undoStack;
      const top = stack[stack.length - 1];
      const depth = stack.length;
      ops[kind]();
      const now = engine.model.undoStack;
      if (now.length !== depth || now[now.length - 1] !== top) states.push(snapshot(engine));
    }
    expect(states.length).toBeGreaterThan(30);
    for (let k = states.length - 2; k >= 0; k--) {
      expect(engine.undo()).toBe(true);
      expect(sameRefs(engine.model.actions, states[k].refs)).toBe(true);
      expect(snapshot(engine).content).toBe(states[k].content);
    }
    expect(engine.undo()).toBe(false);
    for (let k = 1; k < states.length; k++) {
      expect(engine.redo()).toBe(true);
      expect(sameRefs(engine.model.actions, states[k].refs)).toBe(true);
      expect(snapshot(engine).content).toBe(states[k].content);
    }
    expect(engine.redo()).toBe(false);
    // The grid agrees with the list after all of it.
    for (const a of engine.model.actions) {
      const hit = engine.findActionAt(a.points[0], 0);
      expect(hit === undefined || hit.index >= engine.model.positionOf(a) || hit.action === a).toBe(true);
    }
  });

  test("clear, then undo brings back the records and the history before the clear; redo clears again", () => {
    const { engine } = testEngine();
    drawStroke(engine, "line", [[0, 0], [10, 10]]);
    drawStroke(engine, "rect", [[0, 0], [20, 20]]);
    const [line, rect] = engine.model.actions;
    engine.clearAll();
    expect(engine.getState()).toMatchObject({ canUndo: true, canRedo: false, canClear: false });
    expect(engine.model.undoStack.map((r) => r.type)).toEqual(["clear"]);
    engine.undo();
    expect(sameRefs(engine.model.actions, [line, rect])).toBe(true);
    expect(engine.model.undoStack.map((r) => r.type)).toEqual(["add", "add"]);
    expect(engine.findActionAt({ x: 10, y: 0 })?.action).toBe(rect);
    engine.redo();
    expect(engine.model.actions).toEqual([]);
    expect(engine.findActionAt({ x: 10, y: 0 })).toBeUndefined();
  });

  test("clearing only laser trails removes them and leaves nothing to undo", () => {
    const { engine } = testEngine();
    let trails = 2;
    engine.setTrailLayer({ hasTrails: () => trails > 0, clear: () => trails > 0 && ((trails = 0), true), paint: () => {} });
    expect(engine.getState().canClear).toBe(true);
    engine.clearAll();
    expect(trails).toBe(0);
    expect(engine.getState()).toMatchObject({ canClear: false, canUndo: false });
  });

  test("any new stroke makes redo impossible, even one that records nothing", () => {
    const { engine, port } = testEngine();
    drawStroke(engine, "line", [[0, 0], [10, 10]]);
    engine.undo();
    expect(engine.getState().canRedo).toBe(true);
    engine.setTool("eraser");
    engine.startDraw({ x: 500, y: 500 });
    expect(engine.model.redoStack).toEqual([]);
    // The state follows once the frame with the press's ink is painted.
    port.flushFrames();
    port.advance(0);
    expect(engine.getState().canRedo).toBe(false);
    engine.endDraw();
    expect(engine.getState().canUndo).toBe(false);
  });

  test("undo of a move puts the record back at its paint position and, with select, selects it", () => {
    const { engine } = testEngine();
    for (const x of [0, 50, 100]) drawStroke(engine, "rect", [[x, 0], [x + 40, 40]]);
    const m = engine.model;
    const moved = m.actions[0];
    const from = takeGeometrySnapshot(moved, 0);
    shift(moved, 5, 5);
    m.moveTo(moved, 3);
    engine.pushUndo({ type: "drag", action: moved, from, to: takeGeometrySnapshot(moved, 2) });
    engine.setTool("select");
    engine.undo();
    expect(m.actions.indexOf(moved)).toBe(0);
    expect(m.selection).toEqual([moved]);
    applyGeometrySnapshot(moved, from);
  });

  test("undo of a selection change with another tool only moves the record to redo", () => {
    const { engine } = testEngine();
    drawStroke(engine, "rect", [[0, 0], [40, 40]]);
    const [a] = engine.model.actions;
    engine.model.selection = [a];
    engine.pushUndo({ type: "selection", before: [], after: [a] });
    engine.undo();
    expect(engine.model.selection).toEqual([a]);
    engine.setTool("select");
    engine.redo();
    engine.undo();
    expect(engine.model.selection).toEqual([]);
  });

  test("a hard reset keeps the engine clipboard and resets the paste count", () => {
    const { engine } = testEngine();
    drawStroke(engine, "rect", [[0, 0], [40, 40]]);
    engine.clipboard = [JSON.parse(JSON.stringify(engine.model.actions[0]))];
    engine.pasteCount = 3;
    engine.hardReset();
    expect(engine.clipboard).toHaveLength(1);
    expect(engine.pasteCount).toBe(0);
    expect(engine.getState()).toMatchObject({ canUndo: false, canRedo: false, canClear: false, isDrawing: false });
  });
});
