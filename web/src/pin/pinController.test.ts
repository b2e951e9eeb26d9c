import { afterEach, describe, expect, it, vi } from "vitest";
import { installMockBridge, type MockBridge } from "../bridge/mock";
import type { LogicalSize, PhysicalPosition } from "../bridge";
import { PinController, type PinView } from "./pinController";
import type { PinDeps } from "./pinDeps";
import { pinKeyCommand, repeats, type PinCommand } from "./pinKeys";

const PAYLOAD = { label: "pin-3", path: "/tmp/Tindrelo/pin-3.png", width: 300, height: 200, background: "#1e2a3b", pad: 12 };

/** A pin window that takes the sizes and positions it is given, at scale 1.5. */
function fakeWindow() {
  const calls: string[] = [];
  const win = {
    size: { width: 300 + 24, height: 200 + 24 },
    position: { x: 150, y: 300 },
    label: "pin-3",
    outerPosition: async () => ({ ...win.position }),
    scaleFactor: async () => 1.5,
    async setSize(size: LogicalSize) {
      calls.push(`size ${size.width}x${size.height}`);
      win.size = { width: size.width, height: size.height };
    },
    async setPosition(position: PhysicalPosition) {
      calls.push(`position ${position.x},${position.y}`);
      win.position = { x: position.x, y: position.y };
    },
    setFocus: async () => void calls.push("focus"),
    startDragging: async () => void calls.push("drag"),
  };
  return { win, calls };
}

let mock: MockBridge;
let controller: PinController | null = null;

function mount(over: Partial<PinDeps> = {}) {
  mock = installMockBridge({
    label: "pin-3",
    handlers: { get_pin_image: () => PAYLOAD, get_pin_data_url: () => "data:image/png;base64,AA==", show_pin_window: () => null },
  });
  const { win, calls } = fakeWindow();
  const frames: (() => void)[] = [];
  const glow = new Map<string, string>();
  let view: PinView | null = null;
  const deps: PinDeps = {
    window: win,
    target: window,
    warm: false,
    viewport: () => win.size,
    dpr: () => 1,
    availableScreen: () => ({ width: 1920, height: 1040 }),
    screenArea: () => ({ x: 0, y: 0, width: 1920, height: 1040 }),
    readGlow: (label) => glow.get(label) ?? null,
    writeGlow: (label, shown) => void glow.set(label, shown ? "1" : "0"),
    afterPaint: async () => {},
    onNextFrame(callback) {
      frames.push(callback);
      return () => {
        const at = frames.indexOf(callback);
        if (at >= 0) frames.splice(at, 1);
      };
    },
    now: () => new Date(2026, 0, 2, 3, 4, 5),
    hasFocus: () => false,
    ...over,
  };
  const c = new PinController({ publish: (next) => (view = next) }, deps);
  controller = c;
  c.mount();
  const settle = async () => {
    for (let i = 0; i < 5; i++) {
      await mock.settle();
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  };
  const runFrames = () => frames.splice(0).forEach((run) => run());
  return { c, win, calls, glow, settle, runFrames, view: () => view ?? c.state };
}

async function loaded(over: Partial<PinDeps> = {}) {
  const pin = mount(over);
  await pin.settle();
  pin.c.loader.imageLoaded();
  await pin.settle();
  pin.calls.length = 0;
  return pin;
}

afterEach(() => {
  controller?.unmount();
  controller = null;
  mock.uninstall();
  vi.useRealTimers();
});

// The bar (top right), the badge (top left) and the toast (bottom) keep to the part of the pin on
// the screen: a pin of the whole screen reaches past it by its margin, a zoomed one by more.
describe("pin chrome at the screen's edge", () => {
  it.each<[string, { x: number; y: number }, number | null, { top: number; right: number; bottom: number; left: number }]>([
    ["inside the screen", { x: 150, y: 300 }, null, { top: 0, right: 0, bottom: 0, left: 0 }],
    // Logical (-12, -12) at scale 1.5, 324 × 224: the margin of a capture of the screen's corner.
    ["a capture of the top left corner", { x: -18, y: -18 }, null, { top: 12, right: 0, bottom: 0, left: 12 }],
    ["past the right and bottom edges", { x: 2700, y: 1410 }, null, { top: 0, right: 204, bottom: 124, left: 0 }],
    // At the top edge, zoomed in about its centre: the window grows upwards past the screen.
    ["zoomed at the top edge", { x: 150, y: 0 }, 1.25, { top: 25, right: 0, bottom: 0, left: 0 }],
  ])("%s", async (_case, position, zoom, edges) => {
    const pin = mount();
    pin.win.position = position;
    await pin.settle();
    pin.c.loader.imageLoaded();
    await pin.settle();
    if (zoom) pin.c.requestZoom(zoom, null);
    pin.c.pointerEnter();
    await pin.settle();
    expect(pin.view().offScreen, pin.calls.join("; ")).toEqual(edges);
  });

  it("follows the window manager's move of the window", async () => {
    const pin = await loaded();
    pin.c.pointerEnter();
    await pin.settle();
    expect(pin.view().offScreen).toEqual({ top: 0, right: 0, bottom: 0, left: 0 });
    // Pulled to the screen's right edge without the page asking (the window's place, read at
    // once, still says where it was asked to be).
    mock.emitFromNative("shell://move", { x: 2700, y: 300 });
    await pin.settle();
    expect(pin.view().offScreen).toEqual({ top: 0, right: 204, bottom: 0, left: 0 });
  });

  it("keeps to where the window manager pulled a pin of the whole screen when the pointer comes over it", async () => {
    const pin = mount();
    // Asked at logical (-12, -12), its margin off the screen; the manager puts it at the corner,
    // while a read of the window's place still answers the place asked.
    pin.win.size = { width: 1920 + 23, height: 1040 + 63 };
    pin.win.position = { x: -18, y: -18 };
    await pin.settle();
    pin.c.loader.imageLoaded();
    mock.emitFromNative("shell://move", { x: 0, y: 0 });
    await pin.settle();
    pin.c.pointerEnter();
    await pin.settle();
    expect(pin.view().offScreen).toEqual({ top: 0, right: 23, bottom: 63, left: 0 });
  });

  it("a drag off the edge moves the bar with it the next time the pointer comes over the pin", async () => {
    const pin = await loaded();
    pin.win.position = { x: 2800, y: 300 };
    pin.c.pointerLeave();
    pin.c.pointerEnter();
    await pin.settle();
    expect(pin.view().offScreen).toEqual({ top: 0, right: 271, bottom: 0, left: 0 });
  });
});

describe("pin zoom", () => {
  it("zooms out one notch about the pointer, keeping the image point under it", async () => {
    const pin = await loaded();
    // One WebKitGTK notch: 40 pixels, 120 in the legacy figure.
    pin.c.wheel({ deltaY: 40, deltaMode: 0, wheelDeltaY: -120, ctrlKey: false, x: 12, y: 12 });
    await pin.settle();
    // 300 × 200 at 1 / 1.12, plus the margin; the top-left image corner stays at the pointer.
    expect(pin.calls).toEqual(["size 292x203", "position 150,300"]);
    expect(pin.view()).toMatchObject({ zoomPercent: 89, toast: "Zoom 89%" });
  });

  it("a pin whose window was made smaller than its image to fit the screen shows its zoom", async () => {
    const pin = mount();
    pin.win.size = { width: 150 + 24, height: 100 + 24 };
    await pin.settle();
    pin.c.loader.imageLoaded();
    await pin.settle();
    expect(pin.view().zoomPercent).toBe(50);
  });

  it("merges requests that come while one is applied, and never goes past 400%", async () => {
    const pin = await loaded();
    for (let i = 0; i < 20; i++) pin.c.requestZoom(1.12, null);
    await pin.settle();
    // The first step alone, then the other nineteen as one, held at the maximum.
    expect(pin.calls.filter((call) => call.startsWith("size"))).toEqual(["size 360x248", "size 1224x824"]);
    expect(pin.view().zoomPercent).toBe(400);
  });

  it("zooming in stops where the window would outgrow the screen", async () => {
    const pin = await loaded({ availableScreen: () => ({ width: 700, height: 1040 }) });
    for (let i = 0; i < 20; i++) pin.c.requestZoom(1.12, null);
    await pin.settle();
    // 300 × 200 with its margin fits 700 wide at (700 - 24) / 300; further steps change nothing.
    expect(pin.calls.filter((call) => call.startsWith("size"))).toEqual(["size 360x248", "size 700x475"]);
    expect(pin.view().zoomPercent).toBe(225);
    pin.c.requestZoom(1.12, null);
    await pin.settle();
    expect(pin.calls.filter((call) => call.startsWith("size"))).toHaveLength(2);
  });

  it("reset shrinks a pin larger than the screen to fit and brings the opacity back", async () => {
    const pin = await loaded({ availableScreen: () => ({ width: 174, height: 1000 }) });
    pin.c.wheel({ deltaY: 40, deltaMode: 0, wheelDeltaY: -120, ctrlKey: true, x: 0, y: 0 });
    expect(pin.view().opacity).toBe(0.95);
    pin.c.reset();
    await pin.settle();
    expect(pin.view().opacity).toBe(1);
    expect(pin.calls.filter((call) => call.startsWith("size"))).toEqual(["size 174x124"]);
    expect(pin.view().zoomPercent).toBe(50);
  });
});

describe("pin glow", () => {
  it("hiding shrinks the window by the margin around the image and remembers it for a reload", async () => {
    const pin = await loaded();
    await pin.c.toggleGlow();
    // 12 CSS pixels of margin at scale 1.5 move the window by 18 physical pixels.
    expect(pin.calls).toEqual(["size 300x200", "position 168,318"]);
    expect(pin.view()).toMatchObject({ pad: 0, glow: false, toast: "Glow hidden" });
    expect(pin.glow.get("pin-3")).toBe("0");

    pin.c.loader.applyPayload(PAYLOAD);
    expect(pin.view()).toMatchObject({ pad: 0, glow: false });
    await pin.c.toggleGlow();
    expect(pin.view()).toMatchObject({ pad: 12, glow: true });
    expect(pin.glow.get("pin-3")).toBe("1");
  });

  it("a double click closes the pin, but not when one of its presses dragged the window", async () => {
    const pin = await loaded();
    const press = (clicks: number, drag: boolean) => {
      pin.c.pointerDown({ x: 50, y: 50 }, 0);
      pin.c.mouseDown(clicks);
      if (drag) pin.c.pointerMove({ x: 70, y: 65 }, 1);
      pin.c.pointerUp();
    };
    const closes = () => mock.callsOf("pin_close").length;
    // Two drags in quick succession: the second press lands where the first left the pointer.
    press(1, true);
    press(2, true);
    pin.c.doubleClick();
    expect(pin.calls.filter((call) => call === "drag")).toHaveLength(2);
    expect(closes()).toBe(0);
    press(1, true);
    press(2, false);
    pin.c.doubleClick();
    expect(closes()).toBe(0);
    press(1, false);
    press(2, false);
    pin.c.doubleClick();
    expect(closes()).toBe(1);
  });

  it("does nothing while a press may still become a drag", async () => {
    const pin = await loaded();
    pin.c.pointerDown({ x: 50, y: 50 }, 0);
    pin.calls.length = 0;
    await pin.c.toggleGlow();
    expect(pin.calls).toEqual([]);
    expect(pin.view().glow).toBe(true);
  });
});

describe("pin resize handle", () => {
  it("keeps the aspect ratio and sets at most one window size per frame, within the screen", async () => {
    const pin = await loaded({ availableScreen: () => ({ width: 400, height: 1000 }) });
    expect(pin.c.resizeDown(100, 0)).toBe(true);
    expect(pin.view().resizing).toBe(true);
    window.dispatchEvent(new PointerEvent("pointermove", { clientX: 40 }));
    window.dispatchEvent(new PointerEvent("pointermove", { clientX: -1000 }));
    pin.runFrames();
    window.dispatchEvent(new PointerEvent("pointermove", { clientX: 900 }));
    pin.runFrames();
    window.dispatchEvent(new PointerEvent("pointerup"));
    await pin.settle();
    // The smallest image is 40 wide (height 26.7 by the ratio); the largest is the screen less the margin.
    expect(pin.calls.filter((call) => call.startsWith("size"))).toEqual([`size 64x${40 / 1.5 + 24}`, `size 400x${376 / 1.5 + 24}`]);
    expect(pin.view().resizing).toBe(false);
  });

  it("is refused while a zoom runs", async () => {
    const pin = await loaded({ afterPaint: () => new Promise(() => {}) });
    pin.c.requestZoom(1.12, null);
    expect(pin.c.resizeDown(100, 0)).toBe(false);
  });
});

describe("pin showing", () => {
  it("shows the window once its loaded image is decoded, or could not be", async () => {
    for (const outcome of ["decoded", "refused"] as const) {
      const pin = mount();
      await pin.settle();
      let settle: () => void = () => {};
      const image = {
        decode: () => new Promise<void>((resolve, reject) => (settle = outcome === "decoded" ? resolve : () => reject(new Error("EncodingError")))),
      };
      const loaded = pin.c.loader.imageLoaded(image);
      await pin.settle();
      // Its first paint would decode it while the window waits for that paint.
      expect(mock.callsOf("show_pin_window")).toHaveLength(0);
      settle();
      await loaded;
      await pin.settle();
      expect(mock.callsOf("show_pin_window")).toHaveLength(1);
      pin.c.unmount();
      controller = null;
      mock.uninstall();
    }
  });
});

describe("pin page leaving", () => {
  it("tells the overlay the pointer left, and publishes nothing more", async () => {
    vi.useFakeTimers();
    const pin = mount();
    pin.c.pointerEnter();
    pin.c.toggleLock();
    const before = pin.view();
    pin.c.unmount();
    controller = null;
    await vi.advanceTimersByTimeAsync(5000);
    const hover = mock.callsOf("plugin:event|emit_to").map((call) => (call.args.payload as { hovered: boolean }).hovered);
    expect(hover).toEqual([true, false]);
    expect(pin.view()).toBe(before);
    expect(mock.callsOf("show_pin_window")).toHaveLength(0);
  });
});

describe("pin keys", () => {
  const key = (k: string, mods: { ctrl?: boolean; meta?: boolean } = {}) =>
    pinKeyCommand({ key: k, ctrlKey: !!mods.ctrl, metaKey: !!mods.meta, repeat: false });

  it.each<[string, { ctrl?: boolean; meta?: boolean }, PinCommand | null]>([
    ["Escape", {}, "close"],
    ["c", { ctrl: true }, "copy"],
    ["C", { meta: true }, "copy"],
    ["s", { ctrl: true }, "save"],
    ["0", { ctrl: true }, "reset"],
    ["L", {}, "lock"],
    ["l", { ctrl: true }, null],
    ["g", {}, "glow"],
    ["=", {}, "zoomIn"],
    ["+", {}, "zoomIn"],
    ["_", {}, "zoomOut"],
    ["-", { ctrl: true }, null],
    ["c", {}, null],
  ])("%s %o → %s", (k, mods, command) => {
    expect(key(k, mods)).toBe(command);
  });

  it("repeat only copying and zooming", () => {
    const held = (["close", "copy", "save", "reset", "lock", "glow", "zoomIn", "zoomOut"] as PinCommand[]).filter(repeats);
    expect(held).toEqual(["copy", "zoomIn", "zoomOut"]);
  });
});
