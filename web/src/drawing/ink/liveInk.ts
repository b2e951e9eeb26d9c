// Live ink of the stroke being drawn: the finished part is baked into an off-screen canvas in
// chunks, so each frame only rebuilds the tail near the pointer.
import type { DrawingAction } from "../model/types";
import type { PixelBox } from "../render/alphaBounds";
import { clampBox, deviceBox, unionDirty, type Dirty } from "../render/dirtyBox";
import { surfaceAtSize, type Ctx2D, type RenderPort, type Surface } from "../render/port";
import { inkRecipe, type InkNode } from "./inkStyle";
import { polylineLength, strokeMetrics } from "./metrics";
import { usesPressure } from "./nib";
import { writeOutline, circlePath } from "./outline";
import { pruneNodes } from "./prune";
import { StrokeBuilder } from "./strokeBuilder";
import { taperLengths, taperNodes } from "./taper";

/** A chunk is baked once it is this long ... */
export const CHUNK_MIN = 64;
/** ... and this far behind the tip ... */
export const CHUNK_LAG = 32;
/** ... and the next chunk starts this many samples back, so they overlap. */
export const CHUNK_OVERLAP = 8;

/** The sample ranges to bake now, and the first unbaked sample afterwards. */
export function planBakes(sampleCount: number, firstUnbaked: number): { ranges: [number, number][]; firstUnbaked: number } {
  const ranges: [number, number][] = [];
  let first = firstUnbaked;
  while (sampleCount - 1 - CHUNK_LAG - first >= CHUNK_MIN) {
    const end = sampleCount - 1 - CHUNK_LAG;
    ranges.push([first, end]);
    first = Math.max(first + 1, end - CHUNK_OVERLAP);
  }
  return { ranges, firstUnbaked: first };
}

/** Nodes of samples `from..to` of a stroke, ready to outline: pruned and tapered like a committed stroke. */
export function rangeNodes(
  builder: StrokeBuilder,
  action: DrawingAction,
  taperOn: boolean,
  from: number,
  to: number,
): InkNode[] {
  const recipe = inkRecipe(action.tool, action.lockedLine === true, taperOn);
  const nodes = builder.nodes(from, to);
  if (nodes.length < 2) return nodes;
  const metrics = strokeMetrics(nodes);
  const lengths = taperLengths(Math.max(builder.totalLength(), polylineLength(nodes)), action.lineWidth, recipe.profile, metrics);
  return taperNodes(pruneNodes(nodes), lengths, action.lineWidth, recipe.profile, metrics, from === 0, to === builder.count - 1);
}

/** The device pixels filled nodes cover. */
function nodesBox(nodes: readonly InkNode[], scale: number): Dirty {
  if (nodes.length === 0) return null;
  let x1 = Infinity, y1 = Infinity, x2 = -Infinity, y2 = -Infinity;
  for (const n of nodes) {
    x1 = Math.min(x1, n.x - n.r);
    y1 = Math.min(y1, n.y - n.r);
    x2 = Math.max(x2, n.x + n.r);
    y2 = Math.max(y2, n.y + n.r);
  }
  return deviceBox({ x1, y1, x2, y2 }, scale) ?? "whole";
}

interface LiveTarget {
  ctx: Ctx2D;
  scale: number;
  width: number;
  height: number;
}

export class LiveInk {
  private surface: Surface | null = null;
  private twin: Surface | null = null;
  private action: DrawingAction | null = null;
  private key = "";
  private builder: StrokeBuilder | null = null;
  private firstUnbaked = 0;
  private baked = false;
  private taperOn = true;
  /** The tail `draw` paints over the baked chunks. */
  private tail: InkNode[] = [];
  /** The device pixels the baked chunks cover. */
  private bakedBox: Dirty = null;
  private tailBox: Dirty = null;
  /** The last `prepare` went on with the stroke it prepared before. */
  continued = false;
  /** What the last `prepare` changed since the one before: the old tail, new chunks, the new tail. */
  changed: Dirty = null;

  constructor(private readonly port: RenderPort) {}

  /** Forgets everything; the next paint starts over. */
  reset(): void {
    this.action = null;
    this.builder = null;
    this.firstUnbaked = 0;
    this.baked = false;
    this.bakedBox = null;
    this.tailBox = null;
    this.tail = [];
    this.key = "";
    this.clearSurface(this.surface);
  }

  destroy(): void {
    this.reset();
    this.surface = null;
    this.twin = null;
  }

  /** Sample index of the first sample not yet baked (for tests and benchmarks). */
  get unbakedFrom(): number {
    return this.firstUnbaked;
  }

  /** Paints the stroke onto `target` (the preview canvas), baking finished chunks first. */
  paint(target: LiveTarget, action: DrawingAction, taperOn: boolean): void {
    this.prepare(target, action, taperOn);
    this.draw(target, action, null);
  }

  /**
   * Takes the stroke's new samples and bakes finished chunks; answers the device pixels the next
   * `draw` paints (the baked chunks and the tail), null when it paints nothing.
   */
  prepare(target: LiveTarget, action: DrawingAction, taperOn: boolean): Dirty {
    const key = `${action.lineWidth}|${action.pointerType}|${target.scale}|${target.width}x${target.height}|${taperOn}|${action.lockedLine === true}`;
    const count = action.points.length;
    this.continued = true;
    if (action !== this.action || key !== this.key || count < this.firstUnbaked || !this.builder || count < this.builder.count) {
      this.continued = false;
      this.reset();
      this.action = action;
      this.key = key;
      this.taperOn = taperOn;
      this.builder = new StrokeBuilder(inkRecipe(action.tool, action.lockedLine === true, taperOn), action.lineWidth, usesPressure(action.pointerType));
    }
    const builder = this.builder!;
    for (let i = builder.count; i < count; i++) builder.push(action.points[i]);
    this.tail = [];
    let changed = this.tailBox;
    if (count === 0) {
      this.changed = changed;
      this.tailBox = null;
      return null;
    }
    if (count === 1) {
      this.tail = [builder.nodes(0, 0)[0]];
      this.tailBox = nodesBox(this.tail, target.scale);
      this.changed = unionDirty(changed, this.tailBox);
      return this.tailBox;
    }
    const plan = planBakes(count, this.firstUnbaked);
    if (plan.ranges.length > 0 && this.ensureSurface(target)) {
      const live = this.surface!.getContext()!;
      for (const [from, to] of plan.ranges) {
        const nodes = rangeNodes(builder, action, this.taperOn, from, to);
        this.fillNodes(live, target.scale, nodes, action.color, 1, false);
        const chunk = nodesBox(nodes, target.scale);
        this.bakedBox = unionDirty(this.bakedBox, chunk);
        changed = unionDirty(changed, chunk);
      }
      this.baked = true;
      this.firstUnbaked = plan.firstUnbaked;
    }
    this.tail = rangeNodes(builder, action, this.taperOn, this.firstUnbaked, count - 1);
    this.tailBox = nodesBox(this.tail, target.scale);
    this.changed = unionDirty(changed, this.tailBox);
    return unionDirty(this.baked ? this.bakedBox : null, this.tailBox);
  }

  /** Paints what `prepare` made ready; `clip`, when given, holds every pixel that changed. */
  draw(target: LiveTarget, action: DrawingAction, clip: PixelBox | null): void {
    const { ctx } = target;
    const tail = this.tail;
    if (!this.baked) {
      this.fillNodes(ctx, target.scale, tail, action.color, action.opacity, true);
      return;
    }
    if (action.opacity >= 1 || !this.ensureTwin(target)) {
      this.drawSurface(ctx, this.surface!, action.opacity, clip);
      this.fillNodes(ctx, target.scale, tail, action.color, action.opacity, true);
      return;
    }
    // Translucent ink: compose baked chunks and tail at full strength, then apply the opacity once,
    // so the overlaps do not darken.
    const twinCtx = this.twin!.getContext()!;
    twinCtx.setTransform(1, 0, 0, 1, 0, 0);
    twinCtx.clearRect(0, 0, this.twin!.width, this.twin!.height);
    this.drawSurface(twinCtx, this.surface!, 1, null);
    this.fillNodes(twinCtx, target.scale, tail, action.color, 1, false);
    this.drawSurface(ctx, this.twin!, action.opacity, clip);
  }

  private fillNodes(ctx: Ctx2D, scale: number, nodes: InkNode[], color: string, opacity: number, restore: boolean): void {
    if (nodes.length === 0) return;
    if (restore) ctx.save();
    ctx.setTransform(scale, 0, 0, scale, 0, 0);
    ctx.globalAlpha = opacity;
    ctx.globalCompositeOperation = "source-over";
    ctx.fillStyle = color;
    const path = this.port.createPath();
    if (nodes.length === 1) circlePath(path, nodes[0]);
    else writeOutline(path, nodes);
    ctx.fill(path as Path2D, "nonzero");
    if (restore) ctx.restore();
  }

  /** Draws the surface, only its `clip` part when given (the canvas then reports only that part changed). */
  private drawSurface(ctx: Ctx2D, surface: Surface, opacity: number, clip: PixelBox | null): void {
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = opacity;
    ctx.globalCompositeOperation = "source-over";
    const part = clip && clampBox(clip, surface.width, surface.height);
    if (!clip) ctx.drawImage(surface.image, 0, 0);
    else if (part) ctx.drawImage(surface.image, part.x, part.y, part.width, part.height, part.x, part.y, part.width, part.height);
    ctx.restore();
  }

  private ensureSurface(target: LiveTarget): boolean {
    this.surface = this.sized(this.surface, target);
    return this.surface !== null;
  }

  private ensureTwin(target: LiveTarget): boolean {
    this.twin = this.sized(this.twin, target);
    return this.twin !== null;
  }

  private sized(surface: Surface | null, target: LiveTarget): Surface | null {
    if (surface && surface.width === target.width && surface.height === target.height) return surface;
    const sized = surfaceAtSize(this.port, surface, target.width, target.height);
    return sized && sized.getContext() ? sized : null;
  }

  private clearSurface(surface: Surface | null): void {
    const ctx = surface?.getContext();
    if (!ctx || !surface) return;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, surface.width, surface.height);
  }
}
