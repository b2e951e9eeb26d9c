import { describe, expect, test } from "vitest";
import { DrawingEditor } from "../edit/editor";
import { DrawingEngine } from "../engine/engine";
import type { ToolId } from "../tables/tools";
import { FakePort } from "../testing/fakePort";
import { seeded } from "../testing/random";
import { RasterPort, type RasterSurface } from "../testing/rasterPort";
import { record } from "../testing/records";
import type { PixelBox } from "./alphaBounds";
import { overlaps, recordBox, recordOverlaps, type Dirty } from "./dirtyBox";

const sample = (x: number, y: number, timeStamp = 0) => ({ x, y, pressure: 0.5, timeStamp });

function setUp(port: FakePort | RasterPort = new FakePort(), dpr = 1, width = 400, height = 300) {
  const engine = new DrawingEngine({ port });
  const editor = new DrawingEditor(engine);
  const history = port.createSurface(0, 0);
  const preview = port.createSurface(0, 0);
  engine.attachSurfaces(history, preview);
  engine.resize({ width, height, dpr });
  engine.repaintNow();
  return { engine, editor, history, preview };
}

const box = (dirty: Dirty | undefined): PixelBox => {
  if (!dirty || dirty === "whole") throw new Error(`expected a box, got ${JSON.stringify(dirty)}`);
  return dirty;
};
const holds = (b: PixelBox, x: number, y: number) => x >= b.x && y >= b.y && x < b.x + b.width && y < b.y + b.height;

// What a frame clears and paints: a box around what changed, the whole canvas when unknown.
describe("each frame repaints only the box it changes", () => {
  type Setup = ReturnType<typeof setUp>;
  test.each<[string, (s: Setup) => void, (s: Setup) => { history?: Dirty; preview?: Dirty }, (r: { history?: Dirty; preview?: Dirty }) => void]>([
    [
      "a growing stroke's new segment: a small preview box at the pointer, the history untouched",
      ({ engine }) => {
        engine.setTool("pen");
        engine.startDraw(sample(50, 50), "mouse");
        for (let i = 1; i <= 100; i++) engine.draw(sample(50 + i * 3, 50 + (i % 7), i * 8));
        engine.repaintNow();
      },
      ({ engine }) => {
        engine.draw(sample(352, 60, 900));
        engine.repaintNow();
        return engine.renderer.lastRepaint;
      },
      ({ history, preview }) => {
        expect(history).toBeUndefined();
        const b = box(preview);
        expect(holds(b, 352, 60)).toBe(true);
        // The baked part of the stroke, far behind the pointer, is not repainted.
        expect(holds(b, 60, 50)).toBe(false);
      },
    ],
    [
      "the committed stroke: its box on the history and the preview, no more",
      ({ engine }) => {
        engine.commitAction(record("pen", [[300, 250], [320, 260]]));
        engine.setTool("pen");
        engine.startDraw(sample(40, 40), "mouse");
        engine.draw(sample(80, 60, 8));
        engine.repaintNow();
      },
      ({ engine }) => {
        engine.endDraw();
        return engine.renderer.lastRepaint;
      },
      ({ history, preview }) => {
        for (const b of [box(history), box(preview)]) {
          expect(holds(b, 40, 40) && holds(b, 80, 60)).toBe(true);
          expect(holds(b, 300, 250)).toBe(false);
        }
      },
    ],
    [
      "the selection overlay: the box of the selected record's frame and handles",
      ({ engine }) => {
        engine.commitAction(record("rect", [[100, 100], [160, 140]]));
        engine.commitAction(record("pen", [[300, 250], [320, 260]]));
        engine.repaintNow();
      },
      ({ engine, editor }) => {
        editor.selection.setSelection([engine.model.actions[0]]);
        engine.repaintNow();
        return engine.renderer.lastRepaint;
      },
      ({ preview }) => {
        const b = box(preview);
        expect(holds(b, 100, 100) && holds(b, 160, 140) && holds(b, 130, 100 - 20)).toBe(true);
        expect(holds(b, 300, 250)).toBe(false);
      },
    ],
    [
      "an undo and a redo: the box of the record they take away and bring back",
      ({ engine }) => {
        engine.commitAction(record("pen", [[300, 250], [320, 260]]));
        engine.commitAction(record("pen", [[30, 30], [60, 60]]));
        engine.repaintNow();
      },
      ({ engine }) => {
        engine.undo();
        const undone = engine.renderer.lastRepaint;
        engine.redo();
        return { history: undone.history, preview: engine.renderer.lastRepaint.history };
      },
      ({ history, preview }) => {
        for (const b of [box(history), box(preview)]) {
          expect(holds(b, 30, 30) && holds(b, 60, 60)).toBe(true);
          expect(holds(b, 300, 250)).toBe(false);
        }
      },
    ],
    [
      "a new canvas size: both canvases whole",
      () => undefined,
      ({ engine }) => {
        engine.resize({ width: 500, height: 300, dpr: 1 });
        engine.repaintNow();
        return engine.renderer.lastRepaint;
      },
      (r) => expect(r).toEqual({ history: "whole", preview: "whole" }),
    ],
  ])("%s", (_name, prepare, act, check) => {
    const s = setUp();
    prepare(s);
    check(act(s));
  });
});

// The boxes are right when painting only them leaves every pixel as a whole repaint does.
describe("painting only the boxes equals a whole repaint", () => {
  const TOOLS: ToolId[] = ["pen", "pen", "highlighter", "rect", "arrow"];
  test.each([1, 2, 3, 4, 5, 6])("seed %i", (seed) => {
    const rnd = seeded(seed);
    const dpr = seed % 2 ? 1 : 1.25;
    const boxed = setUp(new RasterPort(), dpr, 160, 110);
    const whole = setUp(new RasterPort(), dpr, 160, 110);
    whole.engine.renderer.boxes = false;
    const both = (f: (s: ReturnType<typeof setUp>) => void) => [boxed, whole].forEach(f);
    const same = (step: string) => {
      for (const name of ["history", "preview"] as const) {
        const a = boxed[name] as RasterSurface;
        const b = whole[name] as RasterSurface;
        const differ = a.pixels.findIndex((v, i) => v !== b.pixels[i]);
        expect(differ, `${step}: ${name} differs at (${differ % a.width}, ${Math.floor(differ / a.width)})`).toBe(-1);
      }
    };
    const at = () => [10 + rnd() * 140, 10 + rnd() * 90] as const;
    for (let step = 0; step < 8; step++) {
      const roll = rnd();
      if (roll < 0.6) {
        const tool = TOOLS[Math.floor(rnd() * TOOLS.length)];
        let [x, y] = at();
        const n = 2 + Math.floor(rnd() * 110);
        const points: [number, number][] = [[x, y]];
        for (let i = 1; i < n; i++) {
          x = Math.min(155, Math.max(5, x + (rnd() - 0.5) * 12));
          y = Math.min(105, Math.max(5, y + (rnd() - 0.5) * 12));
          points.push([x, y]);
        }
        both(({ engine }) => {
          engine.setTool(tool);
          engine.startDraw(sample(...points[0]), "mouse");
        });
        points.slice(1).forEach((p, i) => {
          both(({ engine }) => {
            engine.draw(sample(p[0], p[1], (i + 1) * 8));
            engine.repaintNow();
          });
          same(`step ${step}, ${tool} point ${i + 1}`);
        });
        both(({ engine }) => {
          engine.endDraw();
          engine.repaintNow();
        });
      } else if (roll < 0.8) {
        const pick = rnd();
        both(({ engine, editor }) => {
          const list = engine.model.actions;
          editor.selection.setSelection(list.length ? [list[Math.floor(pick * list.length)]] : []);
          engine.repaintNow();
        });
      } else if (roll < 0.9) {
        both(({ engine, editor }) => {
          editor.selection.clearSelection();
          engine.repaintNow();
        });
      } else {
        const redo = rnd() < 0.4;
        both(({ engine }) => {
          if (redo) engine.redo();
          else engine.undo();
          engine.repaintNow();
        });
      }
      same(`step ${step}`);
    }
  }, 180_000);
});

// The renewal after a redo and the repaint after an undo ask this of every record near the box.
test("a record reaches into a box exactly where its box overlaps it, kept bounds or not", () => {
  const pen = record("pen", [[100, 100], [160, 130]]);
  const records = [
    pen,
    record("arrow", [[300, 40], [220, 90]], { lineWidth: 9.2 }),
    { ...pen, bbox: { x1: 160, y1: 130, x2: 100, y2: 100 } }, // bounds given the other way round
    { ...pen, bbox: { x1: Number.NaN, y1: 100, x2: 160, y2: 130 } },
    record("text", [[50, 200]], { text: "note" }),
    { ...pen, bbox: undefined },
  ];
  for (const scale of [1, 1.5])
    for (const action of records) {
      // One-pixel boxes just inside and just outside each edge of the record's box, and far away.
      const boxes: PixelBox[] = [{ x: 0, y: 0, width: 500, height: 2 }, { x: 900, y: 900, width: 1, height: 1 }];
      const r = recordBox(pen, scale, true) as PixelBox;
      for (const x of [r.x - 1, r.x, r.x + r.width - 1, r.x + r.width]) for (const y of [r.y - 1, r.y, r.y + r.height - 1, r.y + r.height]) boxes.push({ x, y, width: 1, height: 1 });
      for (const b of boxes)
        for (const kept of [true, false])
          expect(recordOverlaps(action, scale, b, kept), `${action.tool} ${JSON.stringify(action.bbox)} ${JSON.stringify(b)} x${scale} kept ${kept}`).toBe(
            overlaps(recordBox(action, scale, kept), b),
          );
    }
});
