// Text outlines: normalising a stored or chosen value, and resolving its colour.
import { contrastColor } from "./colors";

export interface TextOutline {
  enabled: boolean;
  colorMode: "auto" | "fixed";
  color: string;
  width: number;
}

export const DEFAULT_TEXT_OUTLINE: Readonly<TextOutline> = {
  enabled: false,
  colorMode: "auto",
  color: "#FFFFFF",
  width: 3,
};

export const OUTLINE_WIDTH_CHOICES = [
  { width: 1, label: "widths.xs" },
  { width: 2, label: "widths.s" },
  { width: 3, label: "widths.m" },
  { width: 5, label: "widths.l" },
  { width: 8, label: "widths.xl" },
] as const;

export function normalizeTextOutline(value: unknown): TextOutline {
  const given = value !== null && typeof value === "object";
  const v = (given ? value : {}) as Record<string, unknown>;
  const colorMode = v.colorMode === "auto" || v.colorMode === "fixed" ? v.colorMode : given ? "fixed" : "auto";
  const color = typeof v.color === "string" && v.color.trim() !== "" ? v.color : "#FFFFFF";
  const width = typeof v.width === "number" && Number.isFinite(v.width) ? Math.min(12, Math.max(1, v.width)) : 3;
  return { enabled: v.enabled === true, colorMode, color, width };
}

export function resolvedOutlineColor(outline: TextOutline, textColor?: string): string {
  return outline.colorMode === "auto" ? contrastColor(textColor ?? "#FFFFFF") : outline.color;
}

/** The outline as painted, or none when it is off or has no width. */
export function effectiveTextOutline(value: unknown, textColor?: string): TextOutline | undefined {
  const outline = normalizeTextOutline(value);
  if (!outline.enabled || !(outline.width > 0)) return undefined;
  return { ...outline, color: resolvedOutlineColor(outline, textColor) };
}

export function effectiveOutlineWidth(value: unknown, textColor?: string): number {
  return effectiveTextOutline(value, textColor)?.width ?? 0;
}
