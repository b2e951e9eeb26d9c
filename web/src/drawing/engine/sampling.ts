// Which pointer samples a stroke keeps.

/** Pen, highlighter and laser samples closer than 0.5 px to the last kept one are dropped. */
export const INK_MIN_DIST_SQ = 0.25;

const REFERENCE_AREA = 1440 * 900;

/** The stroke eraser's threshold: squared distance k / dpr², k growing with large viewports. */
export function eraserMinDistSq(width: number, height: number, dpr: number): number {
  const ratio = (width * height) / REFERENCE_AREA;
  const k = ratio <= 1.5 ? 4 : 4 * Math.min(ratio, 2);
  const d = Number.isFinite(dpr) && dpr > 0 ? dpr : 1;
  return k / (d * d);
}
