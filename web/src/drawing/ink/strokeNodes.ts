// The nib nodes of a whole pen or highlighter record, for its committed outline and its hit tests.
import { curveSegmentCount, sampleQuadratic } from "../model/quadratic";
import { normalizePressure } from "../model/pressure";
import type { DrawingAction } from "../model/types";
import { inkRecipe, type InkNode } from "./inkStyle";
import { polylineLength, strokeMetrics } from "./metrics";
import { nibRadius, usesPressure } from "./nib";
import { pruneNodes } from "./prune";
import { StrokeBuilder } from "./strokeBuilder";
import { taperLengths, taperNodes } from "./taper";

/** A locked curved stroke's samples along its curve, each with the first point's pressure. */
function curvedLockedNodes(action: DrawingAction): InkNode[] {
  const [p0, p1, p2] = action.points;
  const n = curveSegmentCount(p0, p1, p2, 4, 16, 64);
  const r = nibRadius(action.lineWidth, normalizePressure(p0.pressure), usesPressure(action.pointerType));
  return sampleQuadratic(p0, p1, p2, n).map((p) => ({ x: p.x, y: p.y, r }));
}

function isCurvedLocked(action: DrawingAction): boolean {
  return action.lockedLine === true && action.points.length === 3;
}

/**
 * The nodes of a record as painted (`prune` true) or as hit-tested (never pruned): smoothed,
 * tapered with the unpruned stroke's length and metrics.
 */
export function inkNodesOf(action: DrawingAction, taperOn: boolean, prune: boolean): InkNode[] {
  if (action.points.length === 0) return [];
  if (isCurvedLocked(action)) return curvedLockedNodes(action);
  const recipe = inkRecipe(action.tool, action.lockedLine === true, taperOn);
  const builder = new StrokeBuilder(recipe, action.lineWidth, usesPressure(action.pointerType)).pushAll(action.points);
  const nodes = builder.nodes();
  if (nodes.length < 2) return nodes;
  const metrics = strokeMetrics(nodes);
  const lengths = taperLengths(polylineLength(nodes), action.lineWidth, recipe.profile, metrics);
  return taperNodes(prune ? pruneNodes(nodes) : nodes, lengths, action.lineWidth, recipe.profile, metrics, true, true);
}
