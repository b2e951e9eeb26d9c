import { describe, expect, it } from "vitest";
import {
  anchoredPosition,
  currentZoom,
  fitZoom,
  minZoom,
  nextOpacity,
  pinSaveName,
  positiveScale,
  wheelSteps,
  wheelZoomFactor,
  windowSizeForZoom,
  zoomPercent,
} from "./pinMath";

describe("pin math", () => {
  it.each([
    // deltaY, mode, legacy wheelDeltaY, notches
    [40, 0, -120, 1], // WebKitGTK: one notch brings 40 pixels
    [53, 0, -120, 1],
    [-48, 0, 120, -1],
    [100, 0, undefined, 1], // no legacy figure: 100 pixels a notch
    [3, 1, undefined, 1], // Firefox: three lines a notch
    [1, 2, undefined, 1],
    [12, 0, -36, 0.3], // a touchpad's smooth scroll moves a fraction of a notch
    [2000, 0, -2400, 2.4], // a burst, limited
    [-20, 1, undefined, -2.4],
    [Number.NaN, 0, Number.NaN, 0],
    ["5", 0, "x", 0],
  ])("wheel delta %s in mode %s (legacy %s) is %s notches", (delta, mode, legacy, notches) => {
    expect(wheelSteps(delta, mode as number, legacy)).toBeCloseTo(notches as number, 10);
  });

  it("zooms by 1.12 per notch and a touchpad burst by at most 2.4 notches", () => {
    expect(zoomPercent(wheelZoomFactor(wheelSteps(40, 0, -120)))).toBe(89);
    expect(zoomPercent(wheelZoomFactor(wheelSteps(-40, 0, 120)))).toBe(112);
    expect(wheelZoomFactor(wheelSteps(500, 0))).toBeCloseTo(1.12 ** -2.4, 10);
  });

  it.each([
    [1, 1, 0.95],
    [1, -1, 1],
    [0.12, 1, 0.1],
    [0.5, 2.4, 0.38],
  ])("opacity %s after %s notches is %s", (opacity, delta, next) => {
    expect(nextOpacity(opacity, delta)).toBe(next);
  });

  it("keeps the zoom between 40 CSS pixels of width and the floor", () => {
    expect(minZoom(1, 1000)).toBe(0.1);
    expect(minZoom(2, 200)).toBe(0.4);
  });

  it("reads the zoom from the window and sizes the window for a zoom", () => {
    const image = { width: 600, height: 400 };
    expect(currentZoom(324, 12, 600, 2)).toBe(1);
    expect(currentZoom(10, 12, 600, 1)).toBeCloseTo(1 / 600);
    expect(windowSizeForZoom(image, 1.12, 2, 12)).toEqual({ width: 360, height: 248 });
    expect(windowSizeForZoom(image, 0, 1, 0)).toEqual({ width: 1, height: 1 });
  });

  it("fits a large image into the available area but never enlarges it", () => {
    expect(fitZoom({ width: 1920, height: 1040 }, 12, 1, { width: 3000, height: 1000 })).toBeCloseTo(1896 / 3000);
    expect(fitZoom({ width: 1920, height: 1040 }, 12, 1, { width: 300, height: 200 })).toBe(1);
    expect(fitZoom({ width: 10, height: 10 }, 12, 1, { width: 300, height: 200 })).toBe(0);
  });

  it("keeps the image point under the pointer after a resize", () => {
    // Pointer at the image centre of a 200 × 100 image area; the image grows to 400 × 200.
    const at = anchoredPosition({ x: 112, y: 62 }, { x: 500, y: 300 }, { width: 224, height: 124 }, { width: 424, height: 224 }, 12);
    expect(at).toEqual({ x: 400, y: 250 });
    // A pointer in the margin counts as the image's edge.
    expect(anchoredPosition({ x: 0, y: 0 }, { x: 10, y: 10 }, { width: 50, height: 50 }, { width: 90, height: 90 }, 12)).toEqual({
      x: -2,
      y: -2,
    });
  });

  it("names saves by local time and takes odd scales as 1", () => {
    expect(pinSaveName(new Date(2024, 0, 2, 3, 4, 5))).toBe("Scorvel-pin-20240102-030405.png");
    expect([positiveScale(0), positiveScale(-2), positiveScale("2"), positiveScale(1.5)]).toEqual([1, 1, 1, 1.5]);
  });
});
