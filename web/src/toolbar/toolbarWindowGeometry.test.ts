import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installMockBridge, type MockBridge } from "../bridge/mock";
import type { LogicalPosition, LogicalSize } from "../bridge";
import { resetSentToolbarPositions, TOOLBAR_WINDOW_POSITION_KEY, TOOLBAR_WINDOW_POSITION_LEGACY_KEY } from "./toolbarPosition";
import { createHoverTracker, ToolbarWindowGeometry, type GeometryWindow } from "./toolbarWindowGeometry";

/** A window at a physical position with a scale factor; moves are recorded in logical pixels. */
function fakeWindow(scale: number, x: number, y: number, height = 234 * scale) {
  const moves: Array<[number, number]> = [];
  const sizes: Array<[number, number]> = [];
  const host = {
    drags: 0,
    /** The program or the host moves the window without the page (physical pixels). */
    place(px: number, py: number) {
      x = px;
      y = py;
    },
  };
  const win: GeometryWindow = {
    outerPosition: async () => ({ x, y }),
    outerSize: async () => ({ width: 320 * scale, height }),
    scaleFactor: async () => scale,
    setPosition: async (p: LogicalPosition) => {
      moves.push([p.x, p.y]);
      x = p.x * scale;
      y = p.y * scale;
    },
    setSize: async (s: LogicalSize) => {
      sizes.push([s.width, s.height]);
      height = s.height * scale;
    },
    startDragging: async () => {
      host.drags += 1;
    },
  };
  return { win, moves, sizes, host };
}

let mock: MockBridge;
const monitor = { left: 0, top: 0, width: 1280, height: 720 };

beforeEach(() => {
  localStorage.clear();
  resetSentToolbarPositions();
  mock = installMockBridge({
    label: "toolbar",
    handlers: {
      get_overlay_monitor_logical_bounds: () => monitor,
      save_toolbar_position: () => null,
      raise_toolbar: () => null,
    },
  });
});
afterEach(() => mock.uninstall());

describe("the pinned toolbar's remembered place", () => {
  it("an older physical position is converted, written back as v2 and sent once", async () => {
    localStorage.setItem(TOOLBAR_WINDOW_POSITION_LEGACY_KEY, '{"left":300,"top":150}');
    const { win, moves } = fakeWindow(1.5, 0, 0);
    const geometry = new ToolbarWindowGeometry(win, () => 1.5);
    await geometry.restore();
    await geometry.restore();
    expect(moves).toEqual([[200, 100], [200, 100]]);
    expect(localStorage.getItem(TOOLBAR_WINDOW_POSITION_LEGACY_KEY)).toBeNull();
    expect(JSON.parse(localStorage.getItem(TOOLBAR_WINDOW_POSITION_KEY)!)).toEqual({ left: 200, top: 100, coordSpace: "logical" });
    expect(mock.callsOf("save_toolbar_position").map((c) => c.args)).toEqual([
      { position: { left: 200, top: 100, coordSpace: "logical" }, standalone: true },
    ]);
  });

  it("a logical position inside the monitor is restored without saving", async () => {
    localStorage.setItem(TOOLBAR_WINDOW_POSITION_KEY, '{"left":100,"top":50,"coordSpace":"logical"}');
    const { win, moves } = fakeWindow(1, 0, 0);
    await new ToolbarWindowGeometry(win, () => 1).restore();
    expect(moves).toEqual([[100, 50]]);
    expect(mock.callsOf("save_toolbar_position")).toHaveLength(0);
  });

  it("the configuration's place wins over an older one the browser storage kept; storage serves without it", async () => {
    localStorage.setItem(TOOLBAR_WINDOW_POSITION_KEY, '{"left":900,"top":40,"coordSpace":"logical"}');
    const configured = fakeWindow(1, 0, 0);
    await new ToolbarWindowGeometry(configured.win, () => 1).restore({ left: 500, top: 340 });
    expect(configured.moves).toEqual([[500, 340]]);
    const unset = fakeWindow(1, 0, 0);
    await new ToolbarWindowGeometry(unset.win, () => 1).restore(undefined);
    expect(unset.moves).toEqual([[900, 40]]);
  });

  it("drawing again re-clamps a toolbar left off the monitor, and saves the new place", async () => {
    const { win, moves } = fakeWindow(1, 2000, 900);
    const geometry = new ToolbarWindowGeometry(win, () => 1);
    await geometry.reclamp();
    expect(moves).toEqual([[1280 - 320 - 8, 720 - 234 - 8]]);
    expect(mock.callsOf("save_toolbar_position")).toHaveLength(1);
    await geometry.reclamp();
    expect(moves).toHaveLength(1);
  });
});

describe("sizing the window to the panel", () => {
  it("takes the measured height, tells the overlay, and keeps a bottom edge at the monitor's bottom", async () => {
    const y = 720 - 12 - 234;
    const { win, moves, sizes } = fakeWindow(1, 100, y);
    const geometry = new ToolbarWindowGeometry(win, () => 1);
    await geometry.syncSize(300.2, false);
    expect(sizes).toEqual([[320, 301]]);
    expect(mock.callsOf("plugin:event|emit").map((c) => c.args)).toContainEqual({ event: "toolbar-panel-height", payload: 301 });
    expect(moves).toEqual([[100, 720 - 12 - 301]]);
  });

  it("a window on a page zoomed twice the scale is sized in logical pixels", async () => {
    const { win, sizes } = fakeWindow(1, 100, 100);
    await new ToolbarWindowGeometry(win, () => 2).syncSize(120, false);
    expect(sizes).toEqual([[640, 240]]);
  });
});

describe("moves that race", () => {
  it("a re-anchor that read the place before the program placed the window leaves it there", async () => {
    const { win, moves, host } = fakeWindow(1, 100, 720 - 12 - 234);
    const geometry = new ToolbarWindowGeometry(win, () => 1);
    const read = win.outerPosition;
    win.outerPosition = async () => {
      const at = await read();
      // The pop-up opens at the pointer just after the re-anchor read the old place.
      host.place(600, 300);
      geometry.placedByProgram();
      return at;
    };
    await geometry.syncSize(100, false);
    expect(moves).toEqual([]);
    expect(await win.outerPosition()).toEqual({ x: 600, y: 300 });
  });

  it("the remembered place is restored after a re-anchor of the first layout, never undone by it", async () => {
    localStorage.setItem(TOOLBAR_WINDOW_POSITION_KEY, '{"left":200,"top":500,"coordSpace":"logical"}');
    // Created at the bottom: the first, smaller layout re-anchors it there.
    const { win } = fakeWindow(1, 100, 720 - 12 - 234);
    const geometry = new ToolbarWindowGeometry(win, () => 1);
    await Promise.all([geometry.syncSize(60, false), geometry.restore()]);
    expect(await win.outerPosition()).toEqual({ x: 200, y: 500 });
  });
});

describe("dragging by the grip", () => {
  it("the host moves the window; at the end the place is kept inside the monitor, saved and raised", async () => {
    const { win, moves, host } = fakeWindow(1, 100, 100);
    const geometry = new ToolbarWindowGeometry(win, () => 1);
    await geometry.beginDrag(160, 10);
    expect(host.drags).toBe(1);
    expect(geometry.dragging).toBe(true);
    host.place(1200, 50);
    await geometry.endDrag();
    expect(geometry.dragging).toBe(false);
    expect(moves).toEqual([[1280 - 320 - 8, 50]]);
    expect(JSON.parse(localStorage.getItem(TOOLBAR_WINDOW_POSITION_KEY)!)).toEqual({ left: 952, top: 50, coordSpace: "logical" });
    expect(mock.callsOf("raise_toolbar")).toHaveLength(1);
    await geometry.endDrag();
    expect(mock.callsOf("raise_toolbar")).toHaveLength(1);
  });
});

describe("hover", () => {
  it("hover is sent only when it changes, and a drag keeps it", () => {
    const sent: boolean[] = [];
    const hover = createHoverTracker((h) => sent.push(h));
    hover.update(false, false);
    hover.update(true, false);
    hover.update(true, false);
    hover.update(false, true);
    hover.update(false, false);
    hover.update(false, false);
    expect(sent).toEqual([true, false]);
  });
});
