// The tools of the overlay and the toolbar: one row per tool, in palette order. The palette, the
// digit keys, the key rows, Help and every tool set below derive from these rows, so adding a tool
// is one row here and its drawing in the icon set (named after the tool's id).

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

/** What a tool can do; each set below holds the tools whose row names the capability. */
export type ToolCapability =
  /** Dragged from a corner, and left for the pen after a stroke when the setting asks. */
  | "shape"
  /** A second press of its key switches the crosshair cursor style. */
  | "crosshair"
  /** Choosing it again while it is current cycles its style (pen: taper, eraser: mode, crosshair). */
  | "cyclesStyle"
  /** Its records may carry a dash style. */
  | "dash"
  /** Freehand ink: tapered, held to straighten, carries the erasers that cut it. */
  | "ink"
  /** Undashed, its records are solid ink: one filled outline, painted live and hit as a polygon. */
  | "solidInk"
  /** Its records are a box between their first two points, turned by a stored rotation. */
  | "box"
  /** Selected, its records show their own frame (turned with them) instead of padded bounds. */
  | "framed"
  /** The wheel steps its text size instead of its width. */
  | "textSize"
  /** The canvas shows the tool's own cursor picture. */
  | "ownCursor"
  /** Its records are kept in a drawing (the laser's trail and the selection are not). */
  | "stored"
  /** Its records show a frame with handles and can be reshaped. */
  | "reshapable"
  /** Rotating its records turns a stored value instead of the points. */
  | "valueRotation";

export interface ToolInfo {
  id: ToolId;
  /** The key shown on the tool's button and in Help, which chooses it on the overlay. */
  key: string;
  widthGroup: WidthGroup;
  caps: readonly ToolCapability[];
}

export const TOOLS: readonly ToolInfo[] = [
  { id: "select", key: "V", widthGroup: "stroke", caps: [] },
  { id: "pen", key: "1", widthGroup: "stroke", caps: ["cyclesStyle", "dash", "ink", "solidInk", "framed", "ownCursor", "stored", "reshapable"] },
  { id: "highlighter", key: "2", widthGroup: "highlighter", caps: ["ink", "solidInk", "framed", "ownCursor", "stored", "reshapable"] },
  { id: "arrow", key: "3", widthGroup: "stroke", caps: ["shape", "crosshair", "cyclesStyle", "dash", "ownCursor", "stored", "reshapable"] },
  { id: "rect", key: "4", widthGroup: "stroke", caps: ["shape", "crosshair", "cyclesStyle", "dash", "box", "framed", "ownCursor", "stored", "reshapable", "valueRotation"] },
  { id: "ellipse", key: "5", widthGroup: "stroke", caps: ["shape", "crosshair", "cyclesStyle", "dash", "box", "framed", "ownCursor", "stored", "reshapable", "valueRotation"] },
  { id: "line", key: "6", widthGroup: "stroke", caps: ["shape", "crosshair", "cyclesStyle", "dash", "ownCursor", "stored", "reshapable"] },
  { id: "eraser", key: "7", widthGroup: "eraser", caps: ["cyclesStyle", "ownCursor", "stored"] },
  { id: "laser", key: "8", widthGroup: "stroke", caps: ["crosshair", "cyclesStyle", "ownCursor"] },
  { id: "text", key: "T", widthGroup: "text", caps: ["textSize", "framed", "stored", "reshapable", "valueRotation"] },
  { id: "stamp", key: "N", widthGroup: "text", caps: ["textSize", "framed", "stored", "reshapable", "valueRotation"] },
];

const TOOL_BY_ID: ReadonlyMap<string, ToolInfo> = new Map(TOOLS.map((t) => [t.id, t]));

function toolsWith(cap: ToolCapability): ReadonlySet<string> {
  return new Set(TOOLS.filter((t) => t.caps.includes(cap)).map((t) => t.id));
}

/** The palette shows every tool but "select", which has a button of its own. */
export const PALETTE_TOOLS: readonly ToolId[] = TOOL_IDS.filter((id) => id !== "select");

export const SHAPE_TOOLS = toolsWith("shape");
export const CROSSHAIR_TOOLS = toolsWith("crosshair");
export const STYLE_CYCLING_TOOLS = toolsWith("cyclesStyle");
export const DASH_TOOLS = toolsWith("dash");
export const INK_TOOLS = toolsWith("ink");
export const SOLID_INK_TOOLS = toolsWith("solidInk");
export const BOX_TOOLS = toolsWith("box");
export const FRAMED_TOOLS = toolsWith("framed");
export const TEXT_SIZE_TOOLS = toolsWith("textSize");
export const OWN_CURSOR_TOOLS = toolsWith("ownCursor");
export const STORED_TOOLS = toolsWith("stored");
export const RESHAPABLE_TOOLS = toolsWith("reshapable");
export const VALUE_ROTATION_TOOLS = toolsWith("valueRotation");

export function isToolId(value: unknown): value is ToolId {
  return typeof value === "string" && TOOL_BY_ID.has(value);
}

export function toolLabelKey(id: ToolId): string {
  return `tools.${id}`;
}

/** The key shown on a tool's button. */
export function toolKey(id: ToolId): string {
  return TOOL_BY_ID.get(id)!.key;
}

/** The width group of a tool; unknown tools count as "stroke". */
export function widthGroupOf(tool: string): WidthGroup {
  return TOOL_BY_ID.get(tool)?.widthGroup ?? "stroke";
}

/** A record drawn as solid ink: an ink tool's, undashed. */
export function isSolidInk(record: { tool: string; dashStyle?: unknown }): boolean {
  return SOLID_INK_TOOLS.has(record.tool) && !record.dashStyle;
}

/** The tools' keys are digits 1..8 and letters. */
const DIGIT_KEY = /^[1-8]$/;
const TOOL_BY_KEY: ReadonlyMap<string, ToolId> = new Map(TOOLS.map((t) => [t.key.toLowerCase(), t.id]));

/** Whether a key is one of the tools' digits. */
export function isDigitKey(key: string): boolean {
  return DIGIT_KEY.test(key);
}

/** The tool whose key `key` is (a letter in either case), or none. */
export function toolOfKey(key: string): ToolId | undefined {
  return TOOL_BY_KEY.get(key.toLowerCase());
}
