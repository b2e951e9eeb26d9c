// The JSON form of the action list (snapshots, pages) and the checks a text passes before it may
// replace the drawing.
import { normalizeTextOutline } from "../tables/textOutline";
import { STORED_TOOLS } from "../tables/tools";
import { computeEllipseHit, computeRectHit, refreshBounds } from "./bounds";
import type { Bounds, DrawingAction, EllipseHit, PointerKind, RectHit, StrokePoint } from "./types";

// Fields in the order they are written, whatever order a record was built in, so that a
// drawing written, read back and written again gives the same text.
const FIELD_ORDER = [
  "tool",
  "color",
  "lineWidth",
  "opacity",
  "points",
  "pointerType",
  "dashStyle",
  "text",
  "fontSize",
  "textWidth",
  "stretchX",
  "rotation",
  "textOutline",
  "lockedLine",
  "bbox",
  "rectHit",
  "ellipseHit",
  "attachedErasers",
] as const;

function storedPoint(p: StrokePoint): StrokePoint {
  const out: StrokePoint = { x: p.x, y: p.y };
  if (p.pressure !== undefined) out.pressure = p.pressure;
  if (p.t !== undefined) out.t = p.t;
  return out;
}

function storedRecord(action: DrawingAction): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const key of FIELD_ORDER) {
    const value = action[key];
    if (value === undefined) continue;
    if (key === "points") out.points = action.points.map(storedPoint);
    else if (key === "attachedErasers") out.attachedErasers = action.attachedErasers!.map(storedRecord);
    else if (key === "textOutline") {
      const o = action.textOutline!;
      out.textOutline = { enabled: o.enabled, colorMode: o.colorMode, color: o.color, width: o.width };
    } else out[key] = value;
  }
  return out;
}

/** The action list as stored: laser records are never written. */
export function actionsToJSON(actions: readonly DrawingAction[]): string {
  return JSON.stringify(actions.filter((a) => a.tool !== "laser").map(storedRecord));
}

type Loose = Record<string, unknown>;

const isObject = (v: unknown): v is Loose => v !== null && typeof v === "object" && !Array.isArray(v);
const isFiniteNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const isPositive = (v: unknown): v is number => isFiniteNumber(v) && v > 0;

const POINTER_KINDS: ReadonlySet<string> = new Set(["mouse", "pen", "touch"]);

function readPoint(value: unknown): StrokePoint | undefined {
  if (!isObject(value) || !isFiniteNumber(value.x) || !isFiniteNumber(value.y)) return undefined;
  const point: StrokePoint = { x: value.x, y: value.y };
  if (isFiniteNumber(value.pressure)) point.pressure = value.pressure;
  if (isFiniteNumber(value.t)) point.t = value.t;
  return point;
}

function readBounds(value: unknown): Bounds | undefined {
  if (!isObject(value)) return undefined;
  const { x1, y1, x2, y2 } = value;
  if (!isFiniteNumber(x1) || !isFiniteNumber(y1) || !isFiniteNumber(x2) || !isFiniteNumber(y2)) return undefined;
  if (x1 > x2 || y1 > y2) return undefined;
  return { x1, y1, x2, y2 };
}

function readRectHit(value: unknown): RectHit | undefined {
  if (!isObject(value)) return undefined;
  const { x0, y0, x1, y1 } = value;
  if (![x0, y0, x1, y1].every(isFiniteNumber)) return undefined;
  return { x0, y0, x1, y1 } as RectHit;
}

function readEllipseHit(value: unknown): EllipseHit | undefined {
  if (!isObject(value)) return undefined;
  const { cx, cy, rx, ry } = value;
  if (![cx, cy, rx, ry].every(isFiniteNumber)) return undefined;
  return { cx, cy, rx, ry } as EllipseHit;
}

/**
 * One stored record, checked: none when it cannot be painted safely (unknown tool, no valid
 * point, no colour or width). Points with non-finite coordinates are dropped; bounds that are
 * missing, malformed or belong to dropped points are recomputed.
 */
export function readAction(value: unknown, erasersOnly = false): DrawingAction | undefined {
  if (!isObject(value) || typeof value.tool !== "string" || !STORED_TOOLS.has(value.tool)) return undefined;
  if (erasersOnly && value.tool !== "eraser") return undefined;
  if (!Array.isArray(value.points) || typeof value.color !== "string" || !isPositive(value.lineWidth)) return undefined;
  const points = value.points.map(readPoint).filter((p): p is StrokePoint => p !== undefined);
  if (points.length === 0) return undefined;
  const tool = value.tool as DrawingAction["tool"];
  const action: DrawingAction = {
    tool,
    color: value.color,
    lineWidth: value.lineWidth,
    opacity: isFiniteNumber(value.opacity) ? Math.min(1, Math.max(0, value.opacity)) : tool === "highlighter" ? 0.35 : 1,
    points,
    pointerType: POINTER_KINDS.has(value.pointerType as string) ? (value.pointerType as PointerKind) : "mouse",
  };
  if (value.dashStyle === "dashed" || value.dashStyle === "dotted") action.dashStyle = value.dashStyle;
  if (typeof value.text === "string") action.text = value.text;
  if (isPositive(value.fontSize)) action.fontSize = value.fontSize;
  if (isPositive(value.textWidth)) action.textWidth = value.textWidth;
  if (isPositive(value.stretchX)) action.stretchX = value.stretchX;
  if (isFiniteNumber(value.rotation)) action.rotation = value.rotation;
  if (isObject(value.textOutline)) action.textOutline = normalizeTextOutline(value.textOutline);
  if (value.lockedLine === true) action.lockedLine = true;
  const intact = points.length === value.points.length;
  const bbox = intact ? readBounds(value.bbox) : undefined;
  if (bbox) action.bbox = bbox;
  const rectHit = intact ? readRectHit(value.rectHit) : undefined;
  if (rectHit) action.rectHit = rectHit;
  const ellipseHit = intact ? readEllipseHit(value.ellipseHit) : undefined;
  if (ellipseHit) action.ellipseHit = ellipseHit;
  if (Array.isArray(value.attachedErasers)) {
    const erasers = value.attachedErasers
      .map((e) => readAction(e, true))
      .filter((e): e is DrawingAction => e !== undefined);
    if (erasers.length > 0) action.attachedErasers = erasers;
  }
  if (!action.bbox) refreshBounds(action);
  if (tool === "rect" && !action.rectHit) {
    const hit = computeRectHit(action);
    if (hit) action.rectHit = hit;
  }
  if (tool === "ellipse" && !action.ellipseHit) {
    const hit = computeEllipseHit(action);
    if (hit) action.ellipseHit = hit;
  }
  return action;
}

/**
 * The records of a stored text, or none when the text is not a JSON array or holds no usable
 * record (the caller then leaves the drawing as it is).
 */
export function parseActionsJSON(text: unknown): DrawingAction[] | undefined {
  if (typeof text !== "string") return undefined;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return undefined;
  }
  if (!Array.isArray(value)) return undefined;
  const actions = value.map((v) => readAction(v)).filter((a): a is DrawingAction => a !== undefined);
  return actions.length > 0 ? actions : undefined;
}
