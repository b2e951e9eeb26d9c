// The colour palette and the colour rules shared by the pages: parsing, contrast colour, rgba text.

export const PALETTE_COLORS = [
  "#FF3B30",
  "#FF6B35",
  "#FFCC02",
  "#34C759",
  "#007AFF",
  "#5856D6",
  "#FFFFFF",
  "#000000",
] as const;

/** The colour the toolbar page starts with. */
export const TOOLBAR_START_COLOR = "#FFCC02";

export function colorLabelKey(hex: string): string {
  return `colors.${hex.toUpperCase()}`;
}

export interface Rgb {
  r: number;
  g: number;
  b: number;
}

/** "#" followed by three or six hexadecimal digits, either case; anything else is none. */
export function parseHexColor(text: unknown): Rgb | undefined {
  if (typeof text !== "string") return undefined;
  const match = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(text.trim());
  if (!match) return undefined;
  let hex = match[1];
  if (hex.length === 3) hex = [...hex].map((c) => c + c).join("");
  const value = parseInt(hex, 16);
  return { r: (value >> 16) & 255, g: (value >> 8) & 255, b: value & 255 };
}

function linear(channel: number): number {
  const t = channel / 255;
  return t <= 0.03928 ? t / 12.92 : ((t + 0.055) / 1.055) ** 2.4;
}

export function relativeLuminance(rgb: Rgb): number {
  return 0.2126 * linear(rgb.r) + 0.7152 * linear(rgb.g) + 0.0722 * linear(rgb.b);
}

/** Black on light colours, white on dark ones; black for a colour that does not parse. */
export function contrastColor(color: unknown): "#000000" | "#FFFFFF" {
  const rgb = parseHexColor(color);
  if (!rgb) return "#000000";
  return relativeLuminance(rgb) > 0.45 ? "#000000" : "#FFFFFF";
}

export function rgbaText(color: unknown, alpha: number): string {
  const rgb = parseHexColor(color) ?? { r: 128, g: 128, b: 128 };
  return `rgba(${rgb.r}, ${rgb.g}, ${rgb.b}, ${alpha})`;
}

/** The palette colour `direction` steps from `color` (wrapping); a colour outside gives the first. */
export function cyclePaletteColor(color: string, direction: 1 | -1): string {
  const index = PALETTE_COLORS.findIndex((c) => c.toUpperCase() === color.toUpperCase());
  if (index < 0) return PALETTE_COLORS[0];
  const n = PALETTE_COLORS.length;
  return PALETTE_COLORS[(index + direction + n) % n];
}
