// The records of the drawing: what every tool creates, edits and removes, and what undo keeps.
import type { ActionTool } from "../tables/tools";
import type { TextOutline } from "../tables/textOutline";

/** One sample of a path, in CSS pixels of the overlay's viewport. */
export interface StrokePoint {
  x: number;
  y: number;
  /** Normalised to 0.05..1 when sampled. */
  pressure?: number;
  /** Page clock time in ms. */
  t?: number;
}

export interface Bounds {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

export interface RectHit {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

export interface EllipseHit {
  cx: number;
  cy: number;
  rx: number;
  ry: number;
}

export type PointerKind = "mouse" | "pen" | "touch";

export interface DrawingAction {
  tool: ActionTool;
  color: string;
  lineWidth: number;
  opacity: number;
  points: StrokePoint[];
  pointerType: PointerKind;
  dashStyle?: "dashed" | "dotted";
  text?: string;
  fontSize?: number;
  textWidth?: number;
  stretchX?: number;
  rotation?: number;
  textOutline?: TextOutline;
  lockedLine?: boolean;
  bbox?: Bounds;
  rectHit?: RectHit;
  ellipseHit?: EllipseHit;
  attachedErasers?: DrawingAction[];
}

export interface GeometrySnapshot {
  points: StrokePoint[];
  index: number;
  attachedErasers?: DrawingAction[];
  bbox?: Bounds;
  rectHit?: RectHit;
  ellipseHit?: EllipseHit;
  rotation?: number;
  fontSize?: number;
  textWidth?: number;
  stretchX?: number;
}

export interface WidthSnapshot {
  lineWidth: number;
  fontSize?: number;
  textWidth?: number;
  bbox?: Bounds;
}

export interface MoveItem {
  action: DrawingAction;
  from: GeometrySnapshot;
  to: GeometrySnapshot;
}

export interface ValueChange<T> {
  action: DrawingAction;
  before: T | undefined;
  after: T | undefined;
}

export interface PlacedAction {
  action: DrawingAction;
  index: number;
}

export type UndoRecord =
  | { type: "add"; action: DrawingAction }
  | { type: "remove"; action: DrawingAction; index: number }
  | { type: "removeBatch"; removed: PlacedAction[] }
  | { type: "drag"; action: DrawingAction; from: GeometrySnapshot; to: GeometrySnapshot }
  | { type: "dragBatch"; items: MoveItem[] }
  | { type: "nudge"; items: MoveItem[]; time?: number }
  | { type: "style"; items: ValueChange<"dashed" | "dotted">[] }
  | { type: "color"; items: ValueChange<string>[] }
  | { type: "lineWidth"; items: ValueChange<WidthSnapshot>[] }
  | { type: "erase"; targets: ValueChange<DrawingAction[]>[] }
  | { type: "paste"; items: PlacedAction[] }
  | { type: "selection"; before: DrawingAction[]; after: DrawingAction[] }
  | { type: "clear"; actions: DrawingAction[]; prevUndoStack: UndoRecord[] };

export type UndoType = UndoRecord["type"];
