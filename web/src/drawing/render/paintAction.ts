// Painting one record onto any 2D context: the history cache, the preview, the drag snapshot and
// the exports all go through here.
import { DASH_TOOLS, isSolidInk, type ActionTool } from "../tables/tools";
import { dashPattern } from "../tables/dash";
import { circlePath, writeOutline, type PathSink } from "../ink/outline";
import { nibRadius, usesPressure } from "../ink/nib";
import { inkNodesOf } from "../ink/strokeNodes";
import { normalizePressure } from "../model/pressure";
import type { Point } from "../model/quadratic";
import type { DrawingAction } from "../model/types";
import { arrowGeometry } from "../shapes/arrow";
import { centerDotRadius, isCircle } from "../shapes/ellipse";
import type { PathCache } from "./pathCache";
import { paintStamp, paintText } from "./paintText";
import type { Ctx2D, RenderPort, Surface } from "./port";

/** A context and where it lies: CSS `origin` maps to its device pixel (0, 0). */
export interface PaintTarget {
  ctx: Ctx2D;
  scale: number;
  originX: number;
  originY: number;
  /** Device pixels. */
  width: number;
  height: number;
}

export interface PaintServices {
  port: RenderPort;
  paths: PathCache;
  compositor: EraserCompositor;
  taperOn: boolean;
}

export const COMPOSITOR_STEP = 256;

/** The off-screen canvas where a record and its attached erasers are combined; it only grows. */
export class EraserCompositor {
  private surface: Surface | null = null;

  constructor(private readonly port: RenderPort) {}

  /** A surface of at least `width` × `height`, grown in steps of 256 device pixels. */
  acquire(width: number, height: number): Surface | null {
    const s = this.surface;
    if (s && s.width >= width && s.height >= height) return s;
    const w = Math.ceil(Math.max(width, s?.width ?? 0) / COMPOSITOR_STEP) * COMPOSITOR_STEP;
    const h = Math.ceil(Math.max(height, s?.height ?? 0) / COMPOSITOR_STEP) * COMPOSITOR_STEP;
    if (s) s.resize(w, h);
    else this.surface = this.port.createSurface(w, h);
    return this.surface && this.surface.getContext() ? this.surface : null;
  }

  get size(): { width: number; height: number } {
    return { width: this.surface?.width ?? 0, height: this.surface?.height ?? 0 };
  }

  drop(): void {
    this.surface = null;
  }
}

/** Path through the points with midpoint quadratics (laser, eraser and dashed pen strokes). */
export function smoothPolylinePath(sink: PathSink, points: readonly Point[]): void {
  if (points.length === 0) return;
  sink.moveTo(points[0].x, points[0].y);
  if (points.length === 2) {
    sink.lineTo(points[1].x, points[1].y);
    return;
  }
  for (let i = 1; i < points.length - 1; i++) {
    const p = points[i];
    const q = points[i + 1];
    sink.quadraticCurveTo(p.x, p.y, (p.x + q.x) / 2, (p.y + q.y) / 2);
  }
  const last = points[points.length - 1];
  sink.lineTo(last.x, last.y);
}

function curvePath(sink: PathSink, points: readonly Point[]): void {
  sink.moveTo(points[0].x, points[0].y);
  if (points.length >= 3) sink.quadraticCurveTo(points[1].x, points[1].y, points[2].x, points[2].y);
  else sink.lineTo(points[1].x, points[1].y);
}

/** Radius of a one-point record's dot. */
export function dotRadius(action: DrawingAction): number {
  if (isSolidInk(action)) {
    return nibRadius(action.lineWidth, normalizePressure(action.points[0].pressure), usesPressure(action.pointerType));
  }
  return action.lineWidth / 2;
}

function polygonPath(ctx: Ctx2D, polygon: readonly Point[]): void {
  ctx.beginPath();
  ctx.moveTo(polygon[0].x, polygon[0].y);
  for (let i = 1; i < polygon.length; i++) ctx.lineTo(polygon[i].x, polygon[i].y);
  ctx.closePath();
}

function rotateAboutCenter(ctx: Ctx2D, a: Point, b: Point, rotation: number | undefined): void {
  if (!rotation) return;
  const cx = (a.x + b.x) / 2;
  const cy = (a.y + b.y) / 2;
  ctx.translate(cx, cy);
  ctx.rotate(rotation);
  ctx.translate(-cx, -cy);
}

/** Paints one record's path, its context already set up. */
type Painter = (ctx: Ctx2D, services: PaintServices, action: DrawingAction) => void;

function paintDot(ctx: Ctx2D, services: PaintServices, action: DrawingAction): void {
  const p = action.points[0];
  const sink = services.port.createPath();
  circlePath(sink, { x: p.x, y: p.y, r: dotRadius(action) });
  ctx.fill(sink as Path2D);
}

/** A record of one point is a dot whatever its tool draws from two. */
function orDot(painter: Painter): Painter {
  return (ctx, services, action) => (action.points.length === 1 ? paintDot : painter)(ctx, services, action);
}

const paintInk: Painter = (ctx, services, action) => {
  const pts = action.points;
  if (isSolidInk(action)) {
    const path = services.paths.get(action, services.taperOn, () => {
      const sink = services.port.createPath();
      writeOutline(sink, inkNodesOf(action, services.taperOn, true));
      return sink;
    });
    ctx.fill(path as Path2D, "nonzero");
    return;
  }
  const path = services.paths.get(action, services.taperOn, () => {
    const sink = services.port.createPath();
    if (action.lockedLine && pts.length === 3) curvePath(sink, pts);
    else smoothPolylinePath(sink, pts);
    return sink;
  });
  ctx.stroke(path as Path2D);
};

const paintTrail: Painter = (ctx, services, action) => {
  const path = services.paths.get(action, services.taperOn, () => {
    const sink = services.port.createPath();
    smoothPolylinePath(sink, action.points);
    return sink;
  });
  ctx.stroke(path as Path2D);
};

const paintLine: Painter = (ctx, _services, action) => {
  ctx.beginPath();
  curvePath(ctx, action.points);
  ctx.stroke();
};

const paintRect: Painter = (ctx, _services, action) => {
  const [a, b] = action.points;
  rotateAboutCenter(ctx, a, b, action.rotation);
  ctx.beginPath();
  ctx.rect(Math.min(a.x, b.x), Math.min(a.y, b.y), Math.abs(b.x - a.x), Math.abs(b.y - a.y));
  ctx.stroke();
};

const paintEllipse: Painter = (ctx, _services, action) => {
  const [a, b] = action.points;
  const rx = Math.abs(b.x - a.x) / 2;
  const ry = Math.abs(b.y - a.y) / 2;
  const cx = (a.x + b.x) / 2;
  const cy = (a.y + b.y) / 2;
  rotateAboutCenter(ctx, a, b, action.rotation);
  ctx.beginPath();
  ctx.ellipse(cx, cy, rx, ry, 0, 0, Math.PI * 2);
  ctx.stroke();
  if (isCircle(rx, ry)) {
    ctx.setLineDash([]);
    ctx.beginPath();
    ctx.arc(cx, cy, centerDotRadius(action.lineWidth), 0, Math.PI * 2);
    ctx.fill();
  }
};

const paintArrow: Painter = (ctx, _services, action) => {
  const arrow = arrowGeometry(action.points, action.lineWidth);
  if (!arrow) return;
  if (!action.dashStyle) {
    polygonPath(ctx, arrow.outline);
    ctx.fill();
    return;
  }
  ctx.beginPath();
  ctx.moveTo(arrow.shaft[0].x, arrow.shaft[0].y);
  for (let i = 1; i < arrow.shaft.length; i++) ctx.lineTo(arrow.shaft[i].x, arrow.shaft[i].y);
  ctx.stroke();
  ctx.setLineDash([]);
  polygonPath(ctx, arrow.head);
  ctx.fill();
};

const PAINTERS: Record<ActionTool, Painter> = {
  pen: orDot(paintInk),
  highlighter: orDot(paintInk),
  arrow: orDot(paintArrow),
  rect: orDot(paintRect),
  ellipse: orDot(paintEllipse),
  line: orDot(paintLine),
  eraser: orDot(paintTrail),
  laser: orDot(paintTrail),
  text: (ctx, _services, action) => paintText(ctx, action),
  stamp: (ctx, _services, action) => paintStamp(ctx, action),
};

/** Paints a record alone (its attached erasers left aside). */
export function paintPlain(services: PaintServices, target: PaintTarget, action: DrawingAction): void {
  if (action.points.length === 0) return;
  const { ctx, scale } = target;
  ctx.save();
  ctx.setTransform(scale, 0, 0, scale, -target.originX * scale, -target.originY * scale);
  const eraser = action.tool === "eraser";
  ctx.globalAlpha = eraser ? 1 : action.opacity;
  ctx.globalCompositeOperation = eraser ? "destination-out" : "source-over";
  ctx.strokeStyle = action.color;
  ctx.fillStyle = action.color;
  ctx.lineWidth = action.lineWidth;
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  ctx.setLineDash(DASH_TOOLS.has(action.tool) && action.dashStyle ? dashPattern(action.dashStyle, action.lineWidth) : []);
  PAINTERS[action.tool](ctx, services, action);
  ctx.restore();
}

/**
 * Paints a record with its attached erasers: both are combined off-screen inside the record's
 * bounds, clipped to the target, so the erasers cut only this record.
 */
export function paintAction(services: PaintServices, target: PaintTarget, action: DrawingAction): void {
  const erasers = action.tool !== "eraser" ? action.attachedErasers : undefined;
  const b = action.bbox;
  if (!erasers?.length || !b) {
    paintPlain(services, target, action);
    return;
  }
  const s = target.scale;
  const x0 = Math.max(0, Math.floor((b.x1 - target.originX) * s));
  const y0 = Math.max(0, Math.floor((b.y1 - target.originY) * s));
  const x1 = Math.min(target.width, Math.ceil((b.x2 - target.originX) * s));
  const y1 = Math.min(target.height, Math.ceil((b.y2 - target.originY) * s));
  if (!(x1 > x0) || !(y1 > y0)) return;
  const w = x1 - x0;
  const h = y1 - y0;
  const surface = services.compositor.acquire(w, h);
  const cctx = surface?.getContext();
  if (!surface || !cctx) {
    paintPlain(services, target, action);
    return;
  }
  cctx.save();
  cctx.setTransform(1, 0, 0, 1, 0, 0);
  cctx.globalCompositeOperation = "source-over";
  cctx.globalAlpha = 1;
  cctx.clearRect(0, 0, w, h);
  cctx.beginPath();
  cctx.rect(0, 0, w, h);
  cctx.clip();
  const area: PaintTarget = { ctx: cctx, scale: s, originX: target.originX + x0 / s, originY: target.originY + y0 / s, width: w, height: h };
  paintPlain(services, area, action);
  for (const eraser of erasers) paintPlain(services, area, eraser);
  cctx.restore();
  const { ctx } = target;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalAlpha = 1;
  ctx.globalCompositeOperation = "source-over";
  ctx.drawImage(surface.image, 0, 0, w, h, x0, y0, w, h);
  ctx.restore();
}
