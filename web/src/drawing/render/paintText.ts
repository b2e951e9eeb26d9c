// Painting text and stamp records.
import { contrastColor } from "../tables/colors";
import { effectiveTextOutline } from "../tables/textOutline";
import type { DrawingAction } from "../model/types";
import { boxCenter, fontSizeOf, lineHeightFor, stampRadius, stampShadow, stretchOf, textLines, textRect } from "../model/textLayout";
import type { Ctx2D } from "./port";

export const TEXT_FONT_FAMILY = '"Microsoft YaHei", "PingFang SC", system-ui, sans-serif';
export const STAMP_FONT_FAMILY = "Arial, Helvetica, sans-serif";

export function textFont(size: number): string {
  return `${size}px ${TEXT_FONT_FAMILY}`;
}

function fontMetrics(ctx: Ctx2D, size: number): { ascent: number; descent: number } {
  const m = ctx.measureText("Mg");
  const a = m.fontBoundingBoxAscent;
  const d = m.fontBoundingBoxDescent;
  if (!Number.isFinite(a) || !Number.isFinite(d) || (a === 0 && d === 0)) return { ascent: 0.9 * size, descent: 0.3 * size };
  return { ascent: a, descent: d };
}

/** Paints a text record; the context already holds the canvas scale. */
export function paintText(ctx: Ctx2D, action: DrawingAction): void {
  if (!action.text) return;
  const p = action.points[0];
  const size = fontSizeOf(action);
  const lineHeight = lineHeightFor(size);
  const rotation = action.rotation ?? 0;
  const stretch = stretchOf(action);
  if (rotation || stretch !== 1) {
    const rect = textRect(action);
    const c = boxCenter(rect);
    ctx.translate(c.x, c.y);
    ctx.rotate(rotation);
    ctx.translate(-c.x, -c.y);
    ctx.translate(rect.x1, 0);
    ctx.scale(stretch, 1);
    ctx.translate(-rect.x1, 0);
  }
  ctx.globalAlpha = 1;
  ctx.font = textFont(size);
  ctx.textBaseline = "alphabetic";
  ctx.textAlign = "left";
  ctx.fillStyle = action.color;
  const outline = effectiveTextOutline(action.textOutline, action.color);
  if (outline) {
    ctx.strokeStyle = outline.color;
    ctx.lineWidth = outline.width;
    ctx.lineJoin = "round";
    ctx.miterLimit = 2;
  }
  const { ascent, descent } = fontMetrics(ctx, size);
  textLines(action.text).forEach((line, k) => {
    const baseline = p.y + k * lineHeight + (ascent - descent) / 2;
    if (outline) ctx.strokeText(line, p.x + 2, baseline);
    ctx.fillText(line, p.x + 2, baseline);
  });
}

/** Paints a stamp: a shadowed disc in the contrast colour, the coloured inner disc and the label. */
export function paintStamp(ctx: Ctx2D, action: DrawingAction): void {
  const label = action.text ?? "";
  if (!label) return;
  const c = action.points[0];
  const size = fontSizeOf(action);
  const r = stampRadius(action);
  const ring = Math.min(3, Math.max(1.75, 0.1 * r));
  const inner = Math.max(1, r - ring);
  const single = [...label].length === 1;
  const labelSize = (single ? 0.8 : 0.74) * size;
  const contrast = contrastColor(action.color);
  const shadow = stampShadow(r);
  ctx.translate(c.x, c.y);
  if (action.rotation) ctx.rotate(action.rotation);
  ctx.scale(stretchOf(action), 1);
  ctx.globalAlpha = 1;
  const disc = (radius: number, color: string) => {
    ctx.beginPath();
    ctx.arc(0, 0, radius, 0, Math.PI * 2);
    ctx.fillStyle = color;
    ctx.fill();
  };
  ctx.save();
  ctx.shadowColor = "rgba(0, 0, 0, 0.4)";
  ctx.shadowBlur = shadow.blur;
  ctx.shadowOffsetX = shadow.offsetX;
  ctx.shadowOffsetY = shadow.offsetY;
  disc(r, contrast);
  ctx.restore();
  disc(r, contrast);
  disc(inner, action.color);
  ctx.fillStyle = contrast;
  ctx.font = `bold ${labelSize}px ${STAMP_FONT_FAMILY}`;
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.fillText(label, 0, 0.04 * labelSize);
}
