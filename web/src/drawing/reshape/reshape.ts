// Reshaping through handles: corners resize, "rotate" turns, and lines bend or move their ends.
// One selected record reshapes alone; two or more scale and turn as a group. Each reshape leaves one
// "drag" or "dragBatch" undo record; a reshaped record other than ink loses its erased gaps.
import type { DrawingEngine } from "../engine/engine";
import { mapRecord, privatizeErasers, shiftRecord, type PointMap } from "../edit/transform";
import { refreshBounds } from "../model/bounds";
import { rotatePoint } from "../model/geometry";
import type { Point } from "../model/quadratic";
import { applyGeometrySnapshot, takeGeometrySnapshot } from "../model/snapshots";
import { boxCenter, DEFAULT_TEXT_WIDTH, fontSizeOf, lineHeightFor, textLines, textRect } from "../model/textLayout";
import type { Bounds, DrawingAction, GeometrySnapshot, MoveItem } from "../model/types";
import { angleSnap } from "../shapes/angleSnap";
import { BOX_TOOLS, INK_TOOLS, RESHAPABLE_TOOLS, VALUE_ROTATION_TOOLS } from "../tables/tools";
import { frameBounds, groupFrame, groupHandles, isLineLike, nearestHandle, recordHandles, type Handle, type HandleId } from "./../selection/frames";
import type { SelectionTool } from "../selection/selection";


interface SingleState {
  record: DrawingAction;
  handle: HandleId;
  before: GeometrySnapshot;
  start: GeometrySnapshot;
  frame: Bounds;
  aspect: number;
  startAngle: number;
}

interface GroupState {
  records: DrawingAction[];
  handle: HandleId;
  before: GeometrySnapshot[];
  start: GeometrySnapshot[];
  frame: Bounds;
  startAngle: number;
}

const CORNERS: Record<string, [0 | 1, 0 | 1]> = { tl: [0, 0], tr: [1, 0], br: [1, 1], bl: [0, 1] };

function corner(f: Bounds, id: string): Point {
  const [cx, cy] = CORNERS[id];
  return { x: cx ? f.x2 : f.x1, y: cy ? f.y2 : f.y1 };
}

function opposite(f: Bounds, id: string): Point {
  const [cx, cy] = CORNERS[id];
  return { x: cx ? f.x1 : f.x2, y: cy ? f.y1 : f.y2 };
}

function dropTinyRotation(action: DrawingAction): void {
  if (action.rotation !== undefined && Math.abs(action.rotation) < 1e-10) delete action.rotation;
}

function dropUnitStretch(action: DrawingAction): void {
  if (action.stretchX !== undefined && Math.abs(action.stretchX - 1) < 0.000001) delete action.stretchX;
}

function sign(v: number, fallback: number): number {
  return v > 0 ? 1 : v < 0 ? -1 : fallback;
}

/** Whether a record's geometry differs from a snapshot. */
export function geometryChanged(action: DrawingAction, snap: GeometrySnapshot): boolean {
  if (action.points.length !== snap.points.length) return true;
  if (action.points.some((p, i) => p.x !== snap.points[i].x || p.y !== snap.points[i].y)) return true;
  return (
    action.rotation !== snap.rotation ||
    action.fontSize !== snap.fontSize ||
    action.textWidth !== snap.textWidth ||
    action.stretchX !== snap.stretchX
  );
}

/** The centre a record of the group turns about when it keeps its rotation as a value. */
function recordCenter(action: DrawingAction): Point | undefined {
  if (action.tool === "text") return boxCenter(textRect(action));
  if (action.tool === "stamp") return { x: action.points[0].x, y: action.points[0].y };
  if (BOX_TOOLS.has(action.tool) && action.points.length >= 2) {
    const [a, b] = action.points;
    return { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
  }
  return undefined;
}

export class ReshapeTool {
  private single: SingleState | null = null;
  private group: GroupState | null = null;

  constructor(
    private readonly engine: DrawingEngine,
    private readonly selection: SelectionTool,
  ) {
    engine.onHardReset(() => {
      this.single = null;
      this.group = null;
    });
  }

  get active(): boolean {
    return this.single !== null || this.group !== null;
  }

  /** The handle being dragged, when a reshape runs. */
  get handleId(): HandleId | null {
    return this.single?.handle ?? this.group?.handle ?? null;
  }

  get isGroup(): boolean {
    return this.group !== null;
  }

  private get step(): number {
    return this.engine.getState().angleSnapStep;
  }

  findReshapeHandleAt(p: Point): Handle | undefined {
    const selected = this.selection.selectedInList();
    if (selected.length !== 1 || this.engine.model.selection.length !== 1) return undefined;
    return nearestHandle(recordHandles(selected[0]), p);
  }

  findGroupReshapeHandleAt(p: Point): Handle | undefined {
    const selected = this.selection.selectedInList();
    if (selected.length < 2) return undefined;
    return nearestHandle(groupHandles(selected), p);
  }

  beginReshape(record: DrawingAction, handle: HandleId, p: Point): boolean {
    const m = this.engine.model;
    if (!m.contains(record) || !RESHAPABLE_TOOLS.has(record.tool)) return false;
    const onePoint = record.tool === "text" || record.tool === "stamp";
    if (onePoint ? record.points.length !== 1 : record.points.length < 2) return false;
    const before = takeGeometrySnapshot(record, m.positionOf(record));
    if (handle === "bend" && isLineLike(record) && record.points.length === 2) {
      const [a, b] = record.points;
      const mid = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2, ...(a.pressure !== undefined ? { pressure: a.pressure } : {}) };
      record.points = [a, mid, b];
    }
    privatizeErasers(record);
    const frame = frameBounds(record)!;
    const center = boxCenter(frame);
    this.single = {
      record,
      handle,
      before,
      start: takeGeometrySnapshot(record, before.index),
      frame,
      aspect: Math.max(1, frame.x2 - frame.x1) / Math.max(1, frame.y2 - frame.y1),
      startAngle: Math.atan2(p.y - center.y, p.x - center.x),
    };
    this.engine.renderer.setDragged([record], false);
    this.engine.requestRepaint();
    return true;
  }

  beginGroupReshape(handle: HandleId, p: Point): boolean {
    const m = this.engine.model;
    const records = this.selection.selectedInList();
    if (records.length < 2) return false;
    const frame = groupFrame(records);
    if (!frame) return false;
    const before = records.map((a) => takeGeometrySnapshot(a, m.positionOf(a)));
    records.forEach(privatizeErasers);
    const center = boxCenter(frame);
    this.group = {
      records,
      handle,
      before,
      start: records.map((a, i) => takeGeometrySnapshot(a, before[i].index)),
      frame,
      startAngle: Math.atan2(p.y - center.y, p.x - center.x),
    };
    this.engine.renderer.setDragged(records, false);
    this.engine.requestRepaint();
    return true;
  }

  updateReshape(p: Point, constrain: boolean, fromCenter: boolean): void {
    if (this.single) this.updateSingle(this.single, p, constrain, fromCenter);
    else if (this.group) this.updateGroup(this.group, p, constrain, fromCenter);
    else return;
    this.engine.renderer.invalidateDragSnapshot();
    this.engine.requestRepaint();
  }

  private updateSingle(s: SingleState, p: Point, constrain: boolean, fromCenter: boolean): void {
    const a = s.record;
    applyGeometrySnapshot(a, s.start);
    const f = s.frame;
    const center = boxCenter(f);
    const rot0 = s.start.rotation ?? 0;
    switch (s.handle) {
      case "rotate": {
        let delta = Math.atan2(p.y - center.y, p.x - center.x) - s.startAngle;
        if (constrain) {
          const step = (this.step * Math.PI) / 180;
          delta = Math.round((rot0 + delta) / step) * step - rot0;
        }
        if (VALUE_ROTATION_TOOLS.has(a.tool)) {
          a.rotation = rot0 + delta;
          dropTinyRotation(a);
        } else mapRecord(a, (q) => rotatePoint(q, center, delta));
        break;
      }
      case "bend": {
        if (a.points.length !== 3) break;
        const [p0, , p2] = a.points;
        const mid = { x: (p0.x + p2.x) / 2, y: (p0.y + p2.y) / 2 };
        const target = constrain ? angleSnap(p, mid, this.step) : p;
        a.points[1] = { ...a.points[1], x: 2 * target.x - mid.x, y: 2 * target.y - mid.y };
        break;
      }
      case "p0":
      case "p1": {
        const i = s.handle === "p0" ? 0 : a.points.length - 1;
        const other = a.points[s.handle === "p0" ? a.points.length - 1 : 0];
        const q = constrain ? angleSnap(p, other, this.step) : p;
        a.points[i] = { ...a.points[i], x: q.x, y: q.y };
        break;
      }
      default:
        if (a.tool === "text" || a.tool === "stamp") this.resizeTextOrStamp(s, p, constrain, fromCenter);
        else this.resizeBox(s, p, constrain, fromCenter);
    }
    this.engine.dropPaths(a);
    refreshBounds(a);
  }

  private resizeTextOrStamp(s: SingleState, p: Point, constrain: boolean, fromCenter: boolean): void {
    const a = s.record;
    const f = s.frame;
    const center = boxCenter(f);
    const rot = s.start.rotation ?? 0;
    const local = rotatePoint(p, center, -rot);
    const w = Math.max(1, f.x2 - f.x1);
    const h = Math.max(1, f.y2 - f.y1);
    const min = 1 / Math.min(w, h);
    const handle = corner(f, s.handle);
    const anchor = fromCenter ? center : opposite(f, s.handle);
    let gx = Math.max(min, Math.abs(local.x - anchor.x) / (fromCenter ? w / 2 : w));
    let gy = Math.max(min, Math.abs(local.y - anchor.y) / (fromCenter ? h / 2 : h));
    if (constrain) gx = gy = Math.max(gx, gy);
    a.fontSize = Math.max(1, fontSizeOf({ ...a, fontSize: s.start.fontSize }) * gy);
    a.stretchX = Math.max(0.02, (s.start.stretchX ?? 1) * (gx / gy));
    dropUnitStretch(a);
    const newW = w * gx;
    const newH = h * gy;
    let localCenter: Point;
    if (fromCenter) localCenter = center;
    else {
      localCenter = {
        x: anchor.x + (sign(handle.x - anchor.x, 1) * newW) / 2,
        y: anchor.y + (sign(handle.y - anchor.y, 1) * newH) / 2,
      };
    }
    const screenCenter = rotatePoint(localCenter, center, rot);
    if (a.tool === "stamp") {
      a.points = [{ ...a.points[0], x: screenCenter.x, y: screenCenter.y }];
      return;
    }
    a.textWidth = Math.max(1, (s.start.textWidth ?? DEFAULT_TEXT_WIDTH) * gx);
    const lineHeight = lineHeightFor(a.fontSize);
    const height = textLines(a.text).length * lineHeight;
    const left = screenCenter.x - a.textWidth / 2;
    const top = screenCenter.y - height / 2;
    a.points = [{ ...a.points[0], x: left - 2, y: top + lineHeight / 2 }];
  }

  private resizeBox(s: SingleState, p: Point, constrain: boolean, fromCenter: boolean): void {
    const a = s.record;
    const f = s.frame;
    const center = boxCenter(f);
    const rotated = BOX_TOOLS.has(a.tool);
    const rot = rotated ? (s.start.rotation ?? 0) : 0;
    const local = rotatePoint(p, center, -rot);
    let box: Bounds;
    if (fromCenter) {
      const dx = Math.abs(local.x - center.x);
      const dy = Math.abs(local.y - center.y);
      let hw: number;
      let hh: number;
      if (constrain) {
        hh = Math.max(0.5, dx / s.aspect, dy);
        hw = hh * s.aspect;
      } else {
        hw = Math.max(0.5, dx);
        hh = Math.max(0.5, dy);
      }
      box = { x1: center.x - hw, y1: center.y - hh, x2: center.x + hw, y2: center.y + hh };
    } else {
      const o = opposite(f, s.handle);
      const h = corner(f, s.handle);
      let dx = local.x - o.x;
      let dy = local.y - o.y;
      if (constrain) {
        const l = Math.max(1, Math.abs(dx) / s.aspect, Math.abs(dy));
        dx = sign(dx, sign(h.x - o.x, 1)) * l * s.aspect;
        dy = sign(dy, sign(h.y - o.y, 1)) * l;
      }
      if (Math.abs(dx) < 1) dx = sign(dx, sign(h.x - o.x, 1));
      if (Math.abs(dy) < 1) dy = sign(dy, sign(h.y - o.y, 1));
      box = { x1: Math.min(o.x, o.x + dx), y1: Math.min(o.y, o.y + dy), x2: Math.max(o.x, o.x + dx), y2: Math.max(o.y, o.y + dy) };
    }
    if (box.x1 === f.x1 && box.y1 === f.y1 && box.x2 === f.x2 && box.y2 === f.y2) return;
    if (rotated) {
      const c = rotatePoint(boxCenter(box), center, rot);
      const hw = (box.x2 - box.x1) / 2;
      const hh = (box.y2 - box.y1) / 2;
      const [p0, p1] = a.points;
      a.points = [
        { ...p0, x: c.x - hw, y: c.y - hh },
        { ...p1, x: c.x + hw, y: c.y + hh },
        ...a.points.slice(2),
      ];
      return;
    }
    const fw = f.x2 - f.x1;
    const fh = f.y2 - f.y1;
    const map: PointMap = (q) => ({
      x: fw > 1e-9 ? box.x1 + ((q.x - f.x1) / fw) * (box.x2 - box.x1) : (box.x1 + box.x2) / 2,
      y: fh > 1e-9 ? box.y1 + ((q.y - f.y1) / fh) * (box.y2 - box.y1) : (box.y1 + box.y2) / 2,
    });
    mapRecord(a, map);
  }

  private updateGroup(g: GroupState, p: Point, constrain: boolean, fromCenter: boolean): void {
    g.records.forEach((a, i) => applyGeometrySnapshot(a, g.start[i]));
    const f = g.frame;
    const center = boxCenter(f);
    if (g.handle === "rotate") {
      let delta = Math.atan2(p.y - center.y, p.x - center.x) - g.startAngle;
      if (constrain) {
        const step = (this.step * Math.PI) / 180;
        delta = Math.round(delta / step) * step;
      }
      for (const a of g.records) {
        const c = recordCenter(a);
        if (c) {
          const turned = rotatePoint(c, center, delta);
          shiftRecord(a, turned.x - c.x, turned.y - c.y);
          a.rotation = (a.rotation ?? 0) + delta;
          dropTinyRotation(a);
        } else mapRecord(a, (q) => rotatePoint(q, center, delta));
      }
    } else if (CORNERS[g.handle]) {
      const anchor = fromCenter ? center : opposite(f, g.handle);
      const h = corner(f, g.handle);
      let s = -Infinity;
      if (Math.abs(h.x - anchor.x) > 1e-6) s = Math.max(s, Math.abs(p.x - anchor.x) / Math.abs(h.x - anchor.x));
      if (Math.abs(h.y - anchor.y) > 1e-6) s = Math.max(s, Math.abs(p.y - anchor.y) / Math.abs(h.y - anchor.y));
      let min = 1 / Math.min(f.x2 - f.x1, f.y2 - f.y1);
      if (!Number.isFinite(min)) min = 0.01;
      s = Math.max(s, min);
      if (Number.isFinite(s) && s !== 1) {
        for (const a of g.records) {
          mapRecord(a, (q) => ({ x: anchor.x + (q.x - anchor.x) * s, y: anchor.y + (q.y - anchor.y) * s }));
          if (a.tool === "text" || a.tool === "stamp") a.fontSize = Math.max(1, fontSizeOf(a) * s);
          if (a.tool === "text") a.textWidth = Math.max(1, (a.textWidth ?? DEFAULT_TEXT_WIDTH) * s);
        }
      }
    }
    for (const a of g.records) {
      this.engine.dropPaths(a);
      refreshBounds(a);
    }
  }

  /** Ends the reshape: one undo record when anything changed; reshaped records come to the top. */
  endReshape(): void {
    const m = this.engine.model;
    let items: MoveItem[] = [];
    let records: DrawingAction[] = [];
    if (this.single) {
      const s = this.single;
      this.single = null;
      const a = s.record;
      if (isLineLike(a) && a.points.length === 3) {
        const [p0, c, p2] = a.points;
        if (Math.hypot(c.x - (p0.x + p2.x) / 2, c.y - (p0.y + p2.y) / 2) <= 1e-9) a.points = [p0, p2];
      }
      records = [a];
      items = this.settle([a], [s.before]);
    } else if (this.group) {
      const g = this.group;
      this.group = null;
      records = g.records;
      items = this.settle(g.records, g.before);
    } else return;
    const selection = [...m.selection];
    const present = records.filter((a) => m.contains(a)).sort((a, b) => m.positionOf(a) - m.positionOf(b));
    for (const a of present) m.remove(a);
    for (const a of present) m.append(a);
    m.selection = selection.filter((a) => m.contains(a));
    for (const item of items) item.to = takeGeometrySnapshot(item.action, m.positionOf(item.action));
    if (items.some((item) => geometryChanged(item.action, item.from))) {
      if (items.length === 1) this.engine.pushUndo({ type: "drag", action: items[0].action, from: items[0].from, to: items[0].to });
      else this.engine.pushUndo({ type: "dragBatch", items });
    }
    this.engine.renderer.clearDragged();
    this.engine.invalidateHistory();
    this.engine.notify();
    this.engine.repaintNow();
  }

  /** Changed records other than ink lose their erasers; unchanged ones get their snapshot back. */
  private settle(records: DrawingAction[], before: GeometrySnapshot[]): MoveItem[] {
    return records.map((a, i) => {
      if (geometryChanged(a, before[i])) {
        if (!INK_TOOLS.has(a.tool)) delete a.attachedErasers;
      } else applyGeometrySnapshot(a, before[i]);
      this.engine.dropPaths(a);
      refreshBounds(a);
      return { action: a, from: before[i], to: before[i] };
    });
  }

  cancelReshape(): void {
    if (this.single) applyGeometrySnapshot(this.single.record, this.single.before);
    else if (this.group) this.group.records.forEach((a, i) => applyGeometrySnapshot(a, this.group!.before[i]));
    else return;
    for (const a of this.single ? [this.single.record] : this.group!.records) this.engine.dropPaths(a);
    this.single = null;
    this.group = null;
    this.engine.renderer.clearDragged();
    this.engine.invalidateHistory();
    this.engine.repaintNow();
  }
}
