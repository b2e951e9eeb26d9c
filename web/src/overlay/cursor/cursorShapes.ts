// The custom cursor's pictures, tinted with the current colour, with their hot spots.
import type { CrosshairCursorStyle as CrosshairStyle, PenCursorStyle } from "../../config/settingsValues";
import { CROSSHAIR_TOOLS, eraserSizeForPreset, type ToolId } from "../../drawing";

export interface CursorShape {
  svg: string;
  width: number;
  height: number;
  hotX: number;
  hotY: number;
}

function isWhite(color: string): boolean {
  return /^#(fff|ffffff)$/i.test(color.trim());
}

function escapeAttr(value: string): string {
  return value.replace(/[^#0-9a-zA-Z(),. ]/g, "");
}

function dot(color: string): CursorShape {
  const ring = isWhite(color) ? "#333333" : "#FFFFFF";
  return {
    svg: `<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16"><circle cx="8" cy="8" r="4.5" fill="#000" opacity="0.35"/><circle cx="8" cy="8" r="3.5" fill="${color}"/><circle cx="8" cy="8" r="3.5" fill="none" stroke="${ring}" stroke-width="1" opacity="0.85"/></svg>`,
    width: 16,
    height: 16,
    hotX: 8,
    hotY: 8,
  };
}

function pen(color: string): CursorShape {
  const band = isWhite(color) ? "#333333" : "#FFFFFF";
  // A pen tilted 15° in a 1024-unit box: body, bands and tip.
  return {
    svg: `<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 1024 1024" style="filter:drop-shadow(2px 4px 6px rgba(0,0,0,0.3))"><g transform="rotate(15 512 512)"><rect x="440" y="90" width="144" height="640" rx="40" fill="${color}"/><rect x="440" y="200" width="144" height="36" fill="${band}"/><rect x="440" y="620" width="144" height="36" fill="${band}"/><path d="M440 730 L584 730 L512 930 Z" fill="${color}"/></g></svg>`,
    width: 32,
    height: 32,
    hotX: 12,
    hotY: 26,
  };
}

function highlighter(color: string): CursorShape {
  return {
    svg: `<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32" style="filter:drop-shadow(1px 2px 3px rgba(0,0,0,0.3))"><g transform="rotate(35 16 16)"><rect x="12" y="2" width="9" height="18" rx="2" fill="${color}"/><path d="M12 20 H21 L19 26 H14 Z" fill="${color}" opacity="0.8"/></g></svg>`,
    width: 32,
    height: 32,
    hotX: 5,
    hotY: 27,
  };
}

function eraser(size: number): CursorShape {
  return {
    svg: `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 24 24" fill="none" stroke="#FFFFFF" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" style="filter:drop-shadow(0 0 1px rgba(0,0,0,0.9))"><path d="M21 21H8a2 2 0 0 1-1.42-.587l-3.994-3.999a2 2 0 0 1 0-2.828l10-10a2 2 0 0 1 2.829 0l5.999 6a2 2 0 0 1 0 2.828L12.834 21"/><path d="m5.082 11.09 8.828 8.828"/></svg>`,
    width: size,
    height: size,
    hotX: size / 2,
    hotY: size / 2,
  };
}

function crosshair(color: string): CursorShape {
  const arms = "M2 14H10M18 14H26M14 2V10M14 18V26";
  return {
    svg: `<svg xmlns="http://www.w3.org/2000/svg" width="28" height="28" viewBox="0 0 28 28" stroke-linecap="round"><path d="${arms}" stroke="#000" stroke-width="3" opacity="0.4"/><path d="${arms}" stroke="${color}" stroke-width="1.5"/><circle cx="14" cy="14" r="2.5" fill="#000" opacity="0.3"/><circle cx="14" cy="14" r="2" fill="${color}"/></svg>`,
    width: 28,
    height: 28,
    hotX: 14,
    hotY: 14,
  };
}

/**
 * A picture as a CSS cursor: the web view hands it to the X server as an image cursor, so the
 * pointer moves without the page painting anything and no old picture stays on the screen or in
 * a copy of it. `fallback` stands in while the picture loads or where it cannot be a cursor. It
 * stands in itself until the picture is the window's own pointer (pointerPicture.ts): the web view
 * makes it anew with every pointer move.
 */
export function cssCursorOf(shape: CursorShape, fallback = "crosshair"): string {
  return `url("data:image/svg+xml,${encodeURIComponent(shape.svg)}") ${Math.round(shape.hotX)} ${Math.round(shape.hotY)}, ${fallback}`;
}

/** The cursor picture of a tool; none for tools shown with a CSS cursor. */
export function cursorShape(tool: ToolId, color: string, penStyle: PenCursorStyle, crosshairStyle: CrosshairStyle, eraserPreset: number): CursorShape | null {
  const c = escapeAttr(color);
  if (tool === "pen") return penStyle === "dot" ? dot(c) : pen(c);
  if (tool === "highlighter") return highlighter(c);
  if (tool === "eraser") return eraser(eraserSizeForPreset(eraserPreset));
  if (CROSSHAIR_TOOLS.has(tool)) return crosshairStyle === "dot" ? dot(c) : crosshair(c);
  return null;
}
