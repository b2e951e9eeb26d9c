import { describe, expect, it, vi } from "vitest";
import { cursorShape, type CursorShape } from "./cursorShapes";
import { OverlayPointerPicture, pictureGeometry, pictureScale, type PointerPictureArgs } from "./pointerPicture";

const pen = cursorShape("pen", "#FF3B30", "pen", "crosshair", 325)!;
const blue = cursorShape("pen", "#007AFF", "pen", "crosshair", 325)!;

function args(shape: CursorShape, scale: number): PointerPictureArgs {
  return { ...pictureGeometry(shape, scale), rgba: shape.svg.length.toString() };
}

/** Pictures drawn when the test says so, and every request the program got. */
function harness(sendFails = false) {
  const draws: { shape: CursorShape; resolve: () => void }[] = [];
  const sent: (PointerPictureArgs | null)[] = [];
  const pictures = new OverlayPointerPicture(
    (shape, scale) => new Promise((resolve) => draws.push({ shape, resolve: () => resolve(args(shape, scale)) })),
    (picture) => {
      sent.push(picture);
      return sendFails ? Promise.reject(new Error("Command set_overlay_pointer_picture not found")) : Promise.resolve(null);
    },
  );
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { pictures, draws, sent, settle };
}

describe("overlay pointer picture", () => {
  it("shows the picture only once the program has it, and gives the arrow back once", async () => {
    const { pictures, draws, sent, settle } = harness();
    pictures.want(null, 1);
    expect(sent).toEqual([]); // nothing was ever set: nothing to take back
    pictures.want(pen, 1);
    pictures.want(pen, 1);
    expect(draws).toHaveLength(1);
    expect(pictures.shows(pen, 1)).toBe(false);
    draws[0].resolve();
    await settle();
    expect(sent).toEqual([args(pen, 1)]);
    expect(pictures.shows(pen, 1)).toBe(true);
    expect(pictures.shows(pen, 2)).toBe(false);
    pictures.want(null, 1);
    pictures.want(null, 1);
    expect(pictures.shows(pen, 1)).toBe(false);
    expect(sent).toEqual([args(pen, 1), null]);
  });

  it("never sends a picture that is no longer wanted, and sends a drawn one again without drawing", async () => {
    const { pictures, draws, sent, settle } = harness();
    pictures.want(pen, 1);
    pictures.want(blue, 1);
    draws[1].resolve();
    draws[0].resolve();
    await settle();
    expect(sent).toEqual([args(blue, 1)]);
    expect(pictures.shows(blue, 1)).toBe(true);
    pictures.want(pen, 1);
    expect(pictures.shows(blue, 1)).toBe(false);
    await settle();
    expect(draws).toHaveLength(2);
    expect(sent).toEqual([args(blue, 1), args(pen, 1)]);
    expect(pictures.shows(pen, 1)).toBe(true);
  });

  it("keeps the CSS picture when the program refuses the picture", async () => {
    const { pictures, draws, settle } = harness(true);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const changes = vi.fn();
    pictures.subscribe(changes);
    pictures.want(pen, 1);
    draws[0].resolve();
    await settle();
    expect(pictures.shows(pen, 1)).toBe(false);
    expect(changes).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalled();
    warn.mockRestore();
  });

  it.each([
    ["pen at 1", pen, 1, { width: 32, height: 32, scale: 1, hotX: 12, hotY: 26 }],
    ["pen at 1.5 rounds up", pen, 1.5, { width: 64, height: 64, scale: 2, hotX: 12, hotY: 26 }],
    ["no ratio is 1", pen, 0, { width: 32, height: 32, scale: 1, hotX: 12, hotY: 26 }],
    ["at most 4", pen, 6, { width: 128, height: 128, scale: 4, hotX: 12, hotY: 26 }],
    ["the largest eraser at 4 fits at 3", cursorShape("eraser", "#000", "pen", "crosshair", 1000)!, 4, { width: 240, height: 240, scale: 3, hotX: 40, hotY: 40 }],
    ["a hot spot on the edge stays inside", { svg: "", width: 16, height: 16, hotX: 16, hotY: -2 }, 1, { width: 16, height: 16, scale: 1, hotX: 15, hotY: 0 }],
  ])("%s", (_name, shape, ratio, expected) => {
    expect(pictureGeometry(shape, pictureScale(shape, ratio))).toEqual(expected);
  });
});
