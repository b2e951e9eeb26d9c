// The eraser's shape for object erasing: the eraser icon's outline, scaled and centred.
import { boundsOfPoints } from "../model/geometry";
import type { Point } from "../model/quadratic";
import type { Bounds } from "../model/types";

const ICON: readonly [number, number][] = [
  [12.834, 21], [8, 21], [7.738, 20.983], [7.48, 20.932], [7.231, 20.848], [6.996, 20.732],
  [6.777, 20.586], [6.58, 20.413], [2.586, 16.414], [2.268, 16], [2.069, 15.518], [2, 15],
  [2.069, 14.482], [2.268, 14], [2.586, 13.586], [12.586, 3.586], [13, 3.268], [13.483, 3.068],
  [14, 3], [14.518, 3.068], [15.001, 3.268], [15.415, 3.586], [21.414, 9.586], [21.732, 10],
  [21.931, 10.482], [22, 11], [21.931, 11.518], [21.732, 12], [21.414, 12.414],
];

export interface EraserShape {
  polygon: Point[];
  /** How far beyond the outline the eraser still touches. */
  expansion: number;
  bounds: Bounds;
}

export function eraserShapeAt(center: Point, size: number): EraserShape {
  const k = size / 24;
  const polygon = ICON.map(([x, y]) => ({ x: center.x + (x - 12) * k, y: center.y + (y - 12) * k }));
  const expansion = k + 0.5;
  const b = boundsOfPoints(polygon)!;
  return {
    polygon,
    expansion,
    bounds: { x1: b.x1 - expansion, y1: b.y1 - expansion, x2: b.x2 + expansion, y2: b.y2 + expansion },
  };
}
