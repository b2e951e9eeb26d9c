// Layout of text and stamp records: the rectangles that painting, bounds and hit tests share.
import { effectiveOutlineWidth } from "../tables/textOutline";
import { boundsOfPoints, rotatePoint, rotatedBoxBounds } from "./geometry";
import type { Bounds, DrawingAction } from "./types";
import type { Point } from "./quadratic";

export const DEFAULT_FONT_SIZE = 24;
export const DEFAULT_TEXT_WIDTH = 200;

export function fontSizeOf(action: DrawingAction): number {
  return action.fontSize ?? DEFAULT_FONT_SIZE;
}

export function stretchOf(action: DrawingAction): number {
  return action.stretchX ?? 1;
}

export function lineHeightFor(fontSize: number): number {
  return Math.round(fontSize * 1.3);
}

export function textLines(text: string | undefined): string[] {
  return (text ?? "").split("\n");
}

/** The rectangle the text's glyphs occupy (no margins), before rotation. */
export function textRect(action: DrawingAction): Bounds {
  const p = action.points[0];
  const lineHeight = lineHeightFor(fontSizeOf(action));
  const width = action.textWidth ?? DEFAULT_TEXT_WIDTH;
  const top = p.y - lineHeight / 2;
  return { x1: p.x + 2, y1: top, x2: p.x + 2 + width, y2: top + textLines(action.text).length * lineHeight };
}

export function boxCenter(b: Bounds): Point {
  return { x: (b.x1 + b.x2) / 2, y: (b.y1 + b.y2) / 2 };
}

/** The text rectangle with its hit margins (10 px, 20 px on the right) and outline, unrotated. */
export function textMarginRect(action: DrawingAction): Bounds {
  const p = action.points[0];
  const rect = textRect(action);
  const o = effectiveOutlineWidth(action.textOutline, action.color);
  const width = action.textWidth ?? DEFAULT_TEXT_WIDTH;
  return { x1: p.x - 10 - o, y1: rect.y1 - 10 - o, x2: p.x + width + 20 + o, y2: rect.y2 + 10 + o };
}

export function textBounds(action: DrawingAction): Bounds {
  return rotatedBoxBounds(textMarginRect(action), boxCenter(textRect(action)), action.rotation ?? 0);
}

export function stampRadius(action: DrawingAction): number {
  const size = fontSizeOf(action);
  return [...(action.text ?? "")].length === 1 ? size * 0.82 : size * 0.96;
}

export interface StampShadow {
  blur: number;
  offsetX: number;
  offsetY: number;
  reach: number;
}

export function stampShadow(radius: number): StampShadow {
  const blur = Math.max(3.5, 0.28 * radius);
  const offsetX = Math.max(1.25, 0.1 * radius);
  const offsetY = Math.max(1.75, 0.14 * radius);
  return { blur, offsetX, offsetY, reach: blur + Math.max(offsetX, offsetY) + 2 };
}

/** The stamp ellipse's box (the selection frame), unrotated. */
export function stampEllipseBox(action: DrawingAction): Bounds {
  const c = action.points[0];
  const r = stampRadius(action);
  const rx = r * stretchOf(action);
  return { x1: c.x - rx, y1: c.y - r, x2: c.x + rx, y2: c.y + r };
}

export function stampBounds(action: DrawingAction): Bounds {
  const c = action.points[0];
  const box = stampEllipseBox(action);
  const reach = stampShadow(stampRadius(action)).reach;
  const grown = { x1: box.x1 - reach, y1: box.y1 - reach, x2: box.x2 + reach, y2: box.y2 + reach };
  return rotatedBoxBounds(grown, c, action.rotation ?? 0);
}

/** Rotates a point into a record's unrotated frame about `center`. */
export function unrotate(p: Point, center: Point, rotation: number | undefined): Point {
  return rotation ? rotatePoint(p, center, -rotation) : p;
}

export { boundsOfPoints };
