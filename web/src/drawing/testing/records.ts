// Small record builders for tests.
import { refreshBounds } from "../model/bounds";
import type { DrawingAction, StrokePoint } from "../model/types";

export function record(tool: DrawingAction["tool"], points: [number, number][], extra: Partial<DrawingAction> = {}): DrawingAction {
  const action: DrawingAction = {
    tool,
    color: "#FF0000",
    lineWidth: 3.25,
    opacity: tool === "highlighter" ? 0.35 : 1,
    points: points.map(([x, y]): StrokePoint => ({ x, y, pressure: 0.5 })),
    pointerType: "mouse",
    ...extra,
  };
  refreshBounds(action);
  return action;
}
