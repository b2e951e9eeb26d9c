// Selection frames, reshape handles and the marquee, painted last on the preview.
import { paddedBounds } from "../model/bounds";
import { growBounds, rotatePoint, rotatedCorners, unionBounds } from "../model/geometry";
import { boxCenter } from "../model/textLayout";
import type { Bounds, DrawingAction } from "../model/types";
import type { PaintTarget } from "../render/paintAction";
import type { Ctx2D } from "../render/port";
import { frameBounds, groupFrame, groupHandles, recordHandles, rotatedFrameBounds, valueRotation, type Handle } from "./frames";
import { FRAMED_TOOLS } from "../tables/tools";

const FRAME = "rgba(0, 122, 255, 0.95)";
const HOVER = "rgba(0, 122, 255, 0.55)";
const CONNECTOR = "rgba(0, 122, 255, 0.75)";
const HANDLE_FILL = "rgba(255, 255, 255, 0.95)";
const MARQUEE_FILL = "rgba(0, 122, 255, 0.12)";
const MARQUEE_LINE = "rgba(0, 122, 255, 0.85)";

export interface SelectionView {
  selected: readonly DrawingAction[];
  hover: DrawingAction | null;
  marquee: Bounds | null;
  /** Records being moved and the move so far. */
  dragged: ReadonlySet<DrawingAction>;
  dx: number;
  dy: number;
  groupReshape: boolean;
}

function framePolygon(ctx: Ctx2D, f: Bounds, rotation: number): void {
  const pts = rotatedCorners(f, boxCenter(f), rotation);
  ctx.beginPath();
  ctx.moveTo(pts[0].x, pts[0].y);
  for (const p of pts.slice(1)) ctx.lineTo(p.x, p.y);
  ctx.closePath();
  ctx.stroke();
}

function recordFrame(ctx: Ctx2D, a: DrawingAction): void {
  const hasFrame = FRAMED_TOOLS.has(a.tool);
  const f = hasFrame ? frameBounds(a) : paddedBounds(a);
  if (f) framePolygon(ctx, f, hasFrame ? valueRotation(a) : 0);
}

function paintHandles(ctx: Ctx2D, handles: readonly Handle[], connectorFrom: { x: number; y: number } | null): void {
  ctx.setLineDash([]);
  ctx.lineWidth = 1;
  const rotate = handles.find((h) => h.id === "rotate");
  if (rotate && connectorFrom) {
    ctx.strokeStyle = CONNECTOR;
    ctx.beginPath();
    ctx.moveTo(connectorFrom.x, connectorFrom.y);
    ctx.lineTo(rotate.x, rotate.y);
    ctx.stroke();
  }
  ctx.fillStyle = HANDLE_FILL;
  ctx.strokeStyle = FRAME;
  for (const h of handles) {
    ctx.beginPath();
    if (h.id === "rotate" || h.id === "bend") ctx.arc(h.x, h.y, h.id === "rotate" ? 5.5 : 4.5, 0, Math.PI * 2);
    else ctx.rect(h.x - 4, h.y - 4, 8, 8);
    ctx.fill();
    ctx.stroke();
  }
}

/** Where a record is drawn: moved records at the drag offset. */
function shown(view: SelectionView, a: DrawingAction): DrawingAction {
  if (!view.dragged.has(a) || (view.dx === 0 && view.dy === 0)) return a;
  return { ...a, points: a.points.map((p) => ({ ...p, x: p.x + view.dx, y: p.y + view.dy })), bbox: undefined };
}

export function paintSelection(target: PaintTarget, view: SelectionView): void {
  const { ctx, scale } = target;
  ctx.save();
  ctx.setTransform(scale, 0, 0, scale, -target.originX * scale, -target.originY * scale);
  ctx.globalAlpha = 1;
  ctx.globalCompositeOperation = "source-over";
  const selected = view.selected.map((a) => shown(view, a));
  if (selected.length === 1) {
    const a = selected[0];
    ctx.setLineDash([6, 4]);
    ctx.lineWidth = 1.5;
    ctx.strokeStyle = FRAME;
    recordFrame(ctx, a);
    const handles = recordHandles(a);
    const f = frameBounds(a);
    const top = f && rotatePoint({ x: (f.x1 + f.x2) / 2, y: f.y1 }, boxCenter(f), valueRotation(a));
    paintHandles(ctx, handles, top ?? null);
  } else if (selected.length > 1) {
    if (view.hover && view.selected.includes(view.hover) && !view.groupReshape) {
      ctx.setLineDash([4, 3]);
      ctx.lineWidth = 1;
      ctx.strokeStyle = HOVER;
      recordFrame(ctx, shown(view, view.hover));
    }
    const f = groupFrame(selected);
    if (f) {
      ctx.setLineDash([6, 4]);
      ctx.lineWidth = 1.5;
      ctx.strokeStyle = FRAME;
      framePolygon(ctx, f, 0);
      paintHandles(ctx, groupHandles(selected), { x: (f.x1 + f.x2) / 2, y: f.y1 });
    }
  }
  const m = view.marquee;
  if (m) {
    ctx.setLineDash([4, 3]);
    ctx.lineWidth = 1;
    ctx.fillStyle = MARQUEE_FILL;
    ctx.strokeStyle = MARQUEE_LINE;
    const x = Math.min(m.x1, m.x2);
    const y = Math.min(m.y1, m.y2);
    ctx.beginPath();
    ctx.rect(x, y, Math.abs(m.x2 - m.x1), Math.abs(m.y2 - m.y1));
    ctx.fill();
    ctx.stroke();
  }
  ctx.restore();
}

/** Reach of the handles (the rotate handle's radius) and the frames' lines past their points. */
const HANDLE_REACH = 8;

/** Where `paintSelection` paints (CSS pixels), none when it paints nothing. */
export function selectionBounds(view: SelectionView): Bounds | null {
  let box: Bounds | undefined;
  const add = (b: Bounds | undefined) => {
    if (b) box = unionBounds(box, b);
  };
  const point = (p: { x: number; y: number }) => add({ x1: p.x, y1: p.y, x2: p.x, y2: p.y });
  const selected = view.selected.map((a) => shown(view, a));
  for (const a of selected) {
    add(rotatedFrameBounds(a));
    add(paddedBounds(a));
  }
  if (selected.length === 1) recordHandles(selected[0]).forEach(point);
  else if (selected.length > 1) {
    if (view.hover && view.selected.includes(view.hover)) {
      add(rotatedFrameBounds(shown(view, view.hover)));
      add(paddedBounds(shown(view, view.hover)));
    }
    add(groupFrame(selected));
    groupHandles(selected).forEach(point);
  }
  if (view.marquee) add(view.marquee);
  return box ? growBounds(box, HANDLE_REACH) : null;
}
