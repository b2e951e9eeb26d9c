import { INK_STYLE } from "./inkStyle";

/** Only pen and touch strokes use pressure for their width. */
export function usesPressure(pointerType: string): boolean {
  return pointerType === "pen" || pointerType === "touch";
}

/** Radius of the nib: half the line width at pressure 0.5, scaled by pressure and speed. */
export function nibRadius(lineWidth: number, pressure: number, withPressure: boolean, speedScale = 1): number {
  const base = Number.isFinite(lineWidth) ? Math.max(0.5, lineWidth / 2) : 0.5;
  const p = Number.isFinite(pressure) ? pressure : 0.5;
  const factor = withPressure ? INK_STYLE.pressureFloor + INK_STYLE.pressureRange * p : 1;
  const scale = Number.isFinite(speedScale) ? speedScale : 1;
  return Math.max(0.1, base * factor * scale);
}
