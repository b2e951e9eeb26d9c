// Text and stamp records: created from the editor's commit and from stamp clicks.
import type { DrawingEngine } from "../engine/engine";
import { refreshBounds } from "../model/bounds";
import { textLines } from "../model/textLayout";
import type { DrawingAction } from "../model/types";
import { textFont } from "../render/paintText";
import type { Ctx2D } from "../render/port";
import { effectiveTextOutline, normalizeTextOutline } from "../tables/textOutline";
import { textSizeForWidth } from "../tables/widths";

export interface TextInput {
  text: string;
  x: number;
  y: number;
  fontSize: number;
  color?: string;
  outline?: unknown;
  rotation?: number;
  stretch?: number;
}

let measureCtx: Ctx2D | null | undefined;

/** A context for measuring text (a small surface of the engine's port, made once). */
function measuringContext(engine: DrawingEngine): Ctx2D | null {
  if (measureCtx === undefined) measureCtx = engine.port.createSurface(1, 1)?.getContext() ?? null;
  return measureCtx;
}

/** Forgets the measuring context (tests swap ports). */
/** Builds a text record as the editor commits it (not yet in the list). */
export function buildTextAction(engine: DrawingEngine, input: TextInput): DrawingAction {
  const state = engine.getState();
  const outline = normalizeTextOutline(input.outline);
  const stretch = typeof input.stretch === "number" && Number.isFinite(input.stretch) && input.stretch > 0 ? input.stretch : 1;
  const action: DrawingAction = {
    tool: "text",
    color: input.color ?? state.currentColor,
    lineWidth: state.lineWidths.text,
    opacity: 1,
    points: [{ x: input.x, y: input.y }],
    pointerType: "mouse",
    text: input.text,
    fontSize: input.fontSize,
  };
  if (typeof input.rotation === "number" && Number.isFinite(input.rotation) && input.rotation !== 0) action.rotation = input.rotation;
  if (effectiveTextOutline(outline, action.color)) action.textOutline = outline;
  const ctx = measuringContext(engine);
  if (ctx) {
    ctx.font = textFont(input.fontSize);
    const widest = Math.max(0, ...textLines(input.text).map((line) => ctx.measureText(line).width));
    action.textWidth = Math.max(1, widest * stretch);
    if (Math.abs(stretch - 1) >= 0.000001) action.stretchX = stretch;
    refreshBounds(action);
  }
  return action;
}

export function addTextAction(engine: DrawingEngine, input: TextInput): DrawingAction {
  const action = buildTextAction(engine, input);
  engine.commitAction(action);
  return action;
}

export function addStampAction(engine: DrawingEngine, label: string, x: number, y: number, fontSize?: number, color?: string): DrawingAction {
  const state = engine.getState();
  const action: DrawingAction = {
    tool: "stamp",
    color: color ?? state.currentColor,
    lineWidth: state.lineWidths.text,
    opacity: 1,
    points: [{ x, y }],
    pointerType: "mouse",
    text: label,
    fontSize: fontSize ?? textSizeForWidth(state.lineWidths.text),
  };
  refreshBounds(action);
  engine.commitAction(action);
  return action;
}
