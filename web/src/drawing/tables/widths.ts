// The nine line-width presets with their stored values, labels and text sizes, and the rules
// that map any width (or a stored configuration value) onto them.
import type { WidthGroup } from "./tools";

export interface WidthPreset {
  width: number;
  stored: number;
  label: string;
  textSize: number;
  preview: number;
}

export const WIDTH_PRESETS: readonly WidthPreset[] = [
  { width: 1.15, stored: 115, label: "xxs", textSize: 8.6, preview: 2 },
  { width: 1.49, stored: 149, label: "xs", textSize: 10.1, preview: 3.1 },
  { width: 1.93, stored: 193, label: "s", textSize: 11.7, preview: 4.2 },
  { width: 2.51, stored: 251, label: "sm", textSize: 13.7, preview: 5.3 },
  { width: 3.25, stored: 325, label: "m", textSize: 16, preview: 6.4 },
  { width: 4.22, stored: 422, label: "ml", textSize: 18.7, preview: 7.5 },
  { width: 5.47, stored: 547, label: "l", textSize: 21.8, preview: 8.6 },
  { width: 7.09, stored: 709, label: "xl", textSize: 25.5, preview: 9.7 },
  { width: 9.2, stored: 920, label: "xxl", textSize: 29.7, preview: 10.8 },
];

export const DEFAULT_WIDTH_POSITION = 4;
export const DEFAULT_WIDTH = WIDTH_PRESETS[DEFAULT_WIDTH_POSITION].width;

export type LineWidths = Record<WidthGroup, number>;

function isValidWidth(width: unknown): width is number {
  return typeof width === "number" && Number.isFinite(width) && width > 0;
}

/** Position of the preset nearest to `width`; ties go to the smaller preset. */
export function nearestPresetPosition(width: number): number {
  let best = 0;
  let bestDistance = Infinity;
  WIDTH_PRESETS.forEach((preset, position) => {
    const distance = Math.abs(preset.width - width);
    if (distance < bestDistance) {
      best = position;
      bestDistance = distance;
    }
  });
  return best;
}

export function nearestPreset(width: number): number {
  return WIDTH_PRESETS[nearestPresetPosition(width)].width;
}

/** A configuration value (hundredths of a pixel, or pixels below 100) as a preset width. */
export function widthFromStored(value: unknown): number {
  if (!isValidWidth(value)) return DEFAULT_WIDTH;
  return nearestPreset(value < 100 ? value : value / 100);
}

export function widthToStored(width: unknown): number {
  if (!isValidWidth(width)) return WIDTH_PRESETS[DEFAULT_WIDTH_POSITION].stored;
  return WIDTH_PRESETS[nearestPresetPosition(width)].stored;
}

export function defaultLineWidths(): LineWidths {
  return { stroke: DEFAULT_WIDTH, highlighter: DEFAULT_WIDTH, eraser: DEFAULT_WIDTH, text: DEFAULT_WIDTH };
}

/** The four groups from the configuration's `lineWidths`; a missing group keeps the default. */
export function lineWidthsFromConfig(stored: unknown): LineWidths {
  const widths = defaultLineWidths();
  if (stored === null || typeof stored !== "object") return widths;
  const record = stored as Record<string, unknown>;
  for (const group of Object.keys(widths) as WidthGroup[]) {
    if (record[group] !== undefined) widths[group] = widthFromStored(record[group]);
  }
  return widths;
}

export function lineWidthsToStored(widths: LineWidths): Record<WidthGroup, number> {
  return {
    stroke: widthToStored(widths.stroke),
    highlighter: widthToStored(widths.highlighter),
    eraser: widthToStored(widths.eraser),
    text: widthToStored(widths.text),
  };
}

export function textSizeForWidth(width: unknown): number {
  if (!isValidWidth(width)) return 16;
  return WIDTH_PRESETS[nearestPresetPosition(width)].textSize;
}

export function widthLabelKey(position: number): string {
  const preset = WIDTH_PRESETS[position] ?? WIDTH_PRESETS[DEFAULT_WIDTH_POSITION];
  return `widths.${preset.label}`;
}

export const HIGHLIGHTER_WIDTH_FACTOR = 7;
export const ERASER_WIDTH_FACTOR = 8;

export function highlighterStrokeWidth(preset: number): number {
  return HIGHLIGHTER_WIDTH_FACTOR * preset;
}

export function eraserStrokeWidth(preset: number): number {
  return ERASER_WIDTH_FACTOR * preset;
}

export function clampEraserSize(value: number): number {
  if (!Number.isFinite(value)) return 16;
  return Math.min(80, Math.max(16, value));
}

export function eraserSizeForPreset(preset: number): number {
  return clampEraserSize(eraserStrokeWidth(preset));
}

/**
 * Position of `width` among the presets for stepping with the wheel: a width between two presets
 * counts from the first preset that is not smaller.
 */
export function presetStepPosition(width: number): number {
  const index = WIDTH_PRESETS.findIndex((preset) => preset.width >= width);
  return index < 0 ? WIDTH_PRESETS.length - 1 : index;
}
