// How the points of a line, arrow, rectangle or ellipse follow the pointer while it is drawn.
import type { Point } from "../model/quadratic";
import type { DrawingAction, StrokePoint } from "../model/types";
import type { ActionTool } from "../tables/tools";
import { angleSnap } from "./angleSnap";

/** The shape's two points for the pointer at `p`, pressed at `anchor`. */
type ShapeEnds = (action: DrawingAction, anchor: StrokePoint, p: Point, constrain: boolean, snapStep: number) => [StrokePoint, Point];

const straight: ShapeEnds = (action, _anchor, p, constrain, snapStep) => {
  const first = action.points[0];
  return [first, constrain ? angleSnap(p, first, snapStep) : p];
};

// Held to a square from the press point.
const box: ShapeEnds = (_action, anchor, p, constrain) => {
  if (!constrain) return [{ ...anchor }, p];
  const dx = p.x - anchor.x;
  const dy = p.y - anchor.y;
  const side = Math.max(Math.abs(dx), Math.abs(dy));
  return [{ ...anchor }, { x: anchor.x + (dx < 0 ? -side : side), y: anchor.y + (dy < 0 ? -side : side) }];
};

// Held to a circle around the press point.
const oval: ShapeEnds = (action, anchor, p, constrain, snapStep) => {
  if (!constrain) return box(action, anchor, p, constrain, snapStep);
  const r = Math.hypot(p.x - anchor.x, p.y - anchor.y);
  return [{ ...anchor, x: anchor.x - r, y: anchor.y - r }, { x: anchor.x + r, y: anchor.y + r }];
};

/** Every tool that makes a record says how its points follow a drag; none: they do not. */
const SHAPE_ENDS: Record<ActionTool, ShapeEnds | null> = {
  pen: null,
  highlighter: null,
  arrow: straight,
  rect: box,
  ellipse: oval,
  line: straight,
  eraser: null,
  laser: null,
  text: null,
  stamp: null,
};

/** Sets the shape's points for the pointer at `p`; `anchor` is the press point. */
export function dragShape(action: DrawingAction, anchor: StrokePoint, p: Point, constrain: boolean, snapStep: number): void {
  const ends = SHAPE_ENDS[action.tool];
  if (!ends) return;
  const [first, end] = ends(action, anchor, p, constrain, snapStep);
  action.points[0] = first;
  action.points[1] = { x: end.x, y: end.y };
  action.points.length = 2;
}
