// The tools of the overlay and the toolbar: palette order, keys, width groups and tool sets.

export const TOOL_IDS = [
  "select",
  "pen",
  "highlighter",
  "arrow",
  "rect",
  "ellipse",
  "line",
  "eraser",
  "laser",
  "text",
  "stamp",
] as const;

export type ToolId = (typeof TOOL_IDS)[number];
/** Tools that leave (or draw) a record; every tool but "select". */
export type ActionTool = Exclude<ToolId, "select">;
export type WidthGroup = "stroke" | "highlighter" | "eraser" | "text";

export interface ToolInfo {
  id: ToolId;
  /** The key shown on the tool's button. */
  key: string;
  widthGroup: WidthGroup;
}

export const TOOLS: readonly ToolInfo[] = [
  { id: "select", key: "V", widthGroup: "stroke" },
  { id: "pen", key: "1", widthGroup: "stroke" },
  { id: "highlighter", key: "2", widthGroup: "highlighter" },
  { id: "arrow", key: "3", widthGroup: "stroke" },
  { id: "rect", key: "4", widthGroup: "stroke" },
  { id: "ellipse", key: "5", widthGroup: "stroke" },
  { id: "line", key: "6", widthGroup: "stroke" },
  { id: "eraser", key: "7", widthGroup: "eraser" },
  { id: "laser", key: "8", widthGroup: "stroke" },
  { id: "text", key: "T", widthGroup: "text" },
  { id: "stamp", key: "N", widthGroup: "text" },
];

/** The palette shows every tool but "select", which has a button of its own. */
export const PALETTE_TOOLS: readonly ToolId[] = TOOL_IDS.filter((id) => id !== "select");

/** Digit keys 1..8 select these, in this order. */
export const DIGIT_TOOLS: readonly ToolId[] = ["pen", "highlighter", "arrow", "rect", "ellipse", "line", "eraser", "laser"];

/** A second press of their key switches the crosshair cursor style. */
/** The shape tools: dragged from a corner, and left for the pen after a stroke when the setting asks. */
export const SHAPE_TOOLS: ReadonlySet<string> = new Set(["line", "arrow", "rect", "ellipse"]);
export const CROSSHAIR_TOOLS: ReadonlySet<string> = new Set(["arrow", "rect", "ellipse", "line", "laser"]);
/** Records of these tools may carry a dash style. */
export const DASH_TOOLS: ReadonlySet<string> = new Set(["pen", "line", "arrow", "rect", "ellipse"]);
/** Records of these tools take the width preset itself as their `lineWidth`. */
export const PRESET_WIDTH_TOOLS: ReadonlySet<string> = new Set(["pen", "laser", "arrow", "rect", "ellipse", "line"]);

export function isToolId(value: unknown): value is ToolId {
  return typeof value === "string" && (TOOL_IDS as readonly string[]).includes(value);
}

export function toolLabelKey(id: ToolId): string {
  return `tools.${id}`;
}

/** The width group of a tool; unknown tools count as "stroke". */
export function widthGroupOf(tool: string): WidthGroup {
  return TOOLS.find((t) => t.id === tool)?.widthGroup ?? "stroke";
}

/** The tool a digit key 1..8 selects, or none. */
export function toolForDigit(digit: number): ToolId | undefined {
  return Number.isInteger(digit) ? DIGIT_TOOLS[digit - 1] : undefined;
}
