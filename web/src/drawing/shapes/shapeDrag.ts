// How the points of a line, arrow, rectangle or ellipse follow the pointer while it is drawn.
import type { Point } from "../model/quadratic";
import type { DrawingAction, StrokePoint } from "../model/types";
import { angleSnap } from "./angleSnap";


/** Sets the shape's points for the pointer at `p`; `anchor` is the press point. */
export function dragShape(action: DrawingAction, anchor: StrokePoint, p: Point, constrain: boolean, snapStep: number): void {
  let first: StrokePoint = action.points[0];
  let end: Point = { x: p.x, y: p.y };
  const dx = p.x - anchor.x;
  const dy = p.y - anchor.y;
  switch (action.tool) {
    case "line":
    case "arrow":
      if (constrain) end = angleSnap(p, first, snapStep);
      break;
    case "rect":
    case "ellipse":
      first = { ...anchor };
      if (constrain && action.tool === "ellipse") {
        const r = Math.hypot(dx, dy);
        first = { ...anchor, x: anchor.x - r, y: anchor.y - r };
        end = { x: anchor.x + r, y: anchor.y + r };
      } else if (constrain) {
        const side = Math.max(Math.abs(dx), Math.abs(dy));
        end = { x: anchor.x + (dx < 0 ? -side : side), y: anchor.y + (dy < 0 ? -side : side) };
      }
      break;
    default:
      return;
  }
  action.points[0] = first;
  action.points[1] = { x: end.x, y: end.y };
  action.points.length = 2;
}
