// Queries over the action list: the record under a point, the records in a rectangle, and the
// records under the object eraser. Candidates come from the grid and are ordered by paint order
// (list position), so the record painted on top wins, also after undo has moved records back.
import { paddedBounds } from "../model/bounds";
import { boundsOverlap } from "../model/geometry";
import type { DrawingModel } from "../model/model";
import type { Point } from "../model/quadratic";
import type { Bounds, DrawingAction } from "../model/types";
import type { HitNodeCache } from "../ink/hitNodes";
import type { EraserShape } from "./eraserShape";
import { hitsPoint } from "./pointTest";
import { hitsShape } from "./polygonTest";

export interface FoundAction {
  action: DrawingAction;
  index: number;
}

/** Candidates in `area`, topmost first; records no longer in the list are left out. */
function candidatesTopFirst(model: DrawingModel, area: Bounds): FoundAction[] {
  return [...topFirst(model, area)];
}

/** List positions of the candidates, walked from the top; no candidate comes twice. */
function* topFirst(model: DrawingModel, area: Bounds): Generator<FoundAction> {
  model.index.ensure(model.actions);
  const found = model.index.candidates(area);
  const positions = new Int32Array(found.length);
  let n = 0;
  for (const action of found) {
    const index = model.positionOf(action);
    if (index >= 0) positions[n++] = index;
  }
  const sorted = positions.subarray(0, n).sort();
  for (let i = n - 1; i >= 0; i--) {
    if (i < n - 1 && sorted[i] === sorted[i + 1]) continue;
    yield { action: model.actions[sorted[i]], index: sorted[i] };
  }
}

export function findActionAt(model: DrawingModel, q: Point, tolerance = 0): FoundAction | undefined {
  const n = Math.max(0, tolerance);
  const area = { x1: q.x - n, y1: q.y - n, x2: q.x + n, y2: q.y + n };
  for (const c of topFirst(model, area)) if (hitsPoint(c.action, q, n)) return c;
  return undefined;
}

export function findActionsInRect(model: DrawingModel, rect: Bounds): DrawingAction[] {
  const area = {
    x1: Math.min(rect.x1, rect.x2),
    y1: Math.min(rect.y1, rect.y2),
    x2: Math.max(rect.x1, rect.x2),
    y2: Math.max(rect.y1, rect.y2),
  };
  return model.actions.filter((a) => {
    const b = paddedBounds(a);
    return b !== undefined && boundsOverlap(b, area);
  });
}

/** Records the eraser shape touches, topmost first. */
export function findActionsUnderEraser(model: DrawingModel, shape: EraserShape, nodes: HitNodeCache, taperOn: boolean): FoundAction[] {
  return candidatesTopFirst(model, shape.bounds).filter((c) => hitsShape(c.action, shape, nodes, taperOn));
}
