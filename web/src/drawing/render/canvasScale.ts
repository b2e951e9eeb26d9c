// How big the canvases' bitmaps are: the device pixel ratio, capped at 9,000,000 pixels.

export const MAX_BITMAP_PIXELS = 9_000_000;

export interface Viewport {
  width: number;
  height: number;
  dpr: number;
}

export function effectiveScale(width: number, height: number, dpr: number): number {
  const d = Number.isFinite(dpr) && dpr > 0 ? dpr : 1;
  if (width * d * height * d > MAX_BITMAP_PIXELS) return Math.max(1, Math.sqrt(MAX_BITMAP_PIXELS / (width * height)));
  return d;
}

export interface CanvasSize {
  bitmapWidth: number;
  bitmapHeight: number;
  cssWidth: number;
  cssHeight: number;
  /** The scale the bitmap is painted at: bitmap width / CSS width. */
  scale: number;
  /** The pixel ratio was lowered to keep within the cap. */
  capped: boolean;
}

export function canvasSizeFor(viewport: Viewport): CanvasSize {
  const { width, height } = viewport;
  const scale = effectiveScale(width, height, viewport.dpr);
  const bitmapWidth = Math.round(width * scale);
  const bitmapHeight = Math.round(height * scale);
  const raw = Number.isFinite(viewport.dpr) && viewport.dpr > 0 ? viewport.dpr : 1;
  return {
    bitmapWidth,
    bitmapHeight,
    cssWidth: width,
    cssHeight: height,
    scale: width > 0 ? bitmapWidth / width : scale,
    capped: raw - scale > 0.000001,
  };
}
