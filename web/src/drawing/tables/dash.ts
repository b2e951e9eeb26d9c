// Dash styles of lines, arrows, shapes and dashed pen strokes.

export const DASH_STYLES = ["solid", "dashed", "dotted"] as const;
export type DashStyle = (typeof DASH_STYLES)[number];

export function normalizeDashStyle(value: unknown): DashStyle {
  return value === "dashed" || value === "dotted" ? value : "solid";
}

export function cycleDashStyle(style: unknown, direction: 1 | -1): DashStyle {
  const index = DASH_STYLES.indexOf(normalizeDashStyle(style));
  const n = DASH_STYLES.length;
  return DASH_STYLES[(index + direction + n) % n];
}

/** The canvas dash pattern of a style at line width `width`; solid has none. */
export function dashPattern(style: unknown, width: number): number[] {
  const n = Math.max(1, width);
  switch (normalizeDashStyle(style)) {
    case "dotted":
      return [0.01, Math.max(2, 2.2 * n)];
    case "dashed":
      return [4 * n, 3 * n];
    default:
      return [];
  }
}
