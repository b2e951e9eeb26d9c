import { describe, expect, it } from "vitest";
import { testEngine } from "../testing/engine";
import { LaserPointerLayer, laserOutline } from "./laser";

function laserEngine(mode: "trail" | "writing") {
  const { engine, port } = testEngine();
  engine.attachSurfaces(port.createSurface(0, 0), port.createSurface(0, 0));
  engine.resize({ width: 400, height: 300, dpr: 1 });
  const laser = new LaserPointerLayer(engine);
  engine.setLaserMode(mode);
  engine.setTool("laser");
  /** A stroke from (x, 10) to the right, one sample every 16 ms. */
  const stroke = (x: number, samples = 10) => {
    engine.startDraw({ x, y: 10 });
    for (let i = 1; i < samples; i++) {
      port.advance(16);
      engine.draw({ x: x + i * 5, y: 10 });
    }
  };
  return { engine, port, laser, stroke };
}

describe("laser trail mode", () => {
  it("a stroke held still fades from its tail until only the head is left", () => {
    const { engine, port, stroke } = laserEngine("trail");
    stroke(10);
    expect(engine.activeStroke!.points).toHaveLength(10);
    port.advance(1200);
    expect(engine.activeStroke!.points.length).toBeLessThan(10);
    port.advance(500);
    expect(engine.activeStroke!.points).toHaveLength(1);
  });

  it("a finished trail is gone 1.2 s after its last sample and the tick stops by itself", () => {
    const { engine, port, laser, stroke } = laserEngine("trail");
    stroke(10);
    engine.endDraw();
    expect(laser.trailCount).toBe(1);
    expect(engine.getState().canClear).toBe(true);
    expect(engine.model.actions).toEqual([]);
    expect(engine.exportActionsJSON()).toBe("[]");
    port.advance(1100);
    expect(laser.trailCount).toBe(1);
    port.advance(120);
    expect(laser.trailCount).toBe(0);
    expect(engine.getState().canClear).toBe(false);
    expect(laser.ticking).toBe(false);
  });
});

describe("laser writing mode", () => {
  it.each([
    [800, 2],
    [1200, 1],
  ])("a stroke started %i ms after the last keeps %i strokes", (pause, count) => {
    const { engine, port, laser, stroke } = laserEngine("writing");
    stroke(10);
    engine.endDraw();
    port.advance(pause);
    stroke(100);
    engine.endDraw();
    expect(laser.trailCount).toBe(count);
  });

  it("holds the writing for a second, fades it over 0.4 s, then removes it and stops ticking", () => {
    const { engine, port, laser, stroke } = laserEngine("writing");
    stroke(10);
    engine.endDraw();
    port.advance(1000);
    expect(laser.fade()).toBe(1);
    port.advance(200);
    expect(laser.fade()).toBeCloseTo(0.5, 1);
    expect(laser.trailCount).toBe(1);
    port.advance(220);
    expect(laser.trailCount).toBe(0);
    expect(laser.ticking).toBe(false);
  });
});

describe("laser writing cache", () => {
  it("paints each finished stroke once, however often the preview repaints", () => {
    const { engine, port, stroke } = laserEngine("writing");
    const fills = () => port.surfaces.reduce((n, s) => n + s.calls.filter((c) => c.name === "fill").length, 0);
    stroke(10);
    engine.endDraw();
    port.advance(100);
    stroke(100);
    engine.endDraw();
    engine.repaintNow();
    const painted = fills();
    expect(painted).toBeGreaterThan(0);
    for (let i = 0; i < 3; i++) engine.repaintNow();
    port.advance(1200); // the fade repaints too
    expect(fills()).toBe(painted);
  });
});

describe("laser trails and the canvas", () => {
  it.each([
    ["switching the mode", (e: ReturnType<typeof laserEngine>) => e.engine.setLaserMode("writing")],
    ["clearing the canvas", (e: ReturnType<typeof laserEngine>) => e.engine.clearAll()],
  ])("%s removes the trails without an undo entry and leaves no timer", (_, act) => {
    const setup = laserEngine("trail");
    setup.stroke(10);
    setup.engine.endDraw();
    act(setup);
    expect(setup.laser.trailCount).toBe(0);
    expect(setup.engine.getState().canUndo).toBe(false);
    expect(setup.laser.ticking).toBe(false);
  });

  it("outlines shrink with age and nothing is painted without samples", () => {
    const { engine, port, stroke } = laserEngine("trail");
    stroke(10, 30);
    const action = engine.activeStroke!;
    const width = (outline: number[][]) => Math.max(...outline.map((p) => p[1])) - Math.min(...outline.map((p) => p[1]));
    const fresh = width(laserOutline(action, port.now(), false, false));
    const older = width(laserOutline(action, port.now() + 900, false, false));
    expect(fresh).toBeGreaterThan(0);
    expect(older).toBeLessThan(fresh);
    expect(laserOutline({ ...action, points: [] }, 0, true, false)).toEqual([]);
  });
});
