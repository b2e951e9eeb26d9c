// The select tool's state and edits: the selection, moving (drag and nudge), deleting, the engine
// clipboard and restyling. Every edit leaves one undo record; geometric edits give the record its
// own copies of its attached erasers first (see edit/transform).
import type { DrawingEngine } from "../engine/engine";
import { shiftRecord, copyEraser } from "../edit/transform";
import { paddedBounds, refreshBounds } from "../model/bounds";
import { boundsContain } from "../model/geometry";
import type { Point } from "../model/quadratic";
import { takeGeometrySnapshot, takeWidthSnapshot } from "../model/snapshots";
import { DEFAULT_FONT_SIZE } from "../model/textLayout";
import type { Bounds, DrawingAction, MoveItem, PlacedAction, ValueChange, WidthSnapshot } from "../model/types";
import { cyclePaletteColor } from "../tables/colors";
import { cycleDashStyle, normalizeDashStyle } from "../tables/dash";
import { DASH_TOOLS, widthGroupOf } from "../tables/tools";
import { highlighterStrokeWidth, textSizeForWidth } from "../tables/widths";
import { insideGroup } from "./frames";

/** Arrow-key moves that follow each other within this many ms make one undo step. */
export const NUDGE_MERGE_MS = 600;
/** Each paste lands this much further right and down than the previous one. */
export const PASTE_OFFSET_PX = 12;

/** A deep copy of a record (points, outline, bounds and attached erasers copied). */
export function cloneAction(action: DrawingAction): DrawingAction {
  const copy: DrawingAction = { ...action, points: action.points.map((p) => ({ ...p })) };
  if (action.textOutline) copy.textOutline = { ...action.textOutline };
  if (action.bbox) copy.bbox = { ...action.bbox };
  if (action.rectHit) copy.rectHit = { ...action.rectHit };
  if (action.ellipseHit) copy.ellipseHit = { ...action.ellipseHit };
  if (action.attachedErasers) copy.attachedErasers = action.attachedErasers.map((e) => copyEraser(e));
  return copy;
}

function sameOrder(a: readonly DrawingAction[], b: readonly DrawingAction[]): boolean {
  return a.length === b.length && a.every((v, i) => v === b[i]);
}

interface DragState {
  records: DrawingAction[];
  dx: number;
  dy: number;
}

export class SelectionTool {
  private drag: DragState | null = null;

  constructor(private readonly engine: DrawingEngine) {
    engine.onHardReset(() => {
      this.drag = null;
    });
  }

  private get model() {
    return this.engine.model;
  }

  /** The selected records that are still in the list, in selection order. */
  selectedInList(): DrawingAction[] {
    return this.model.selection.filter((a) => this.model.contains(a));
  }

  get dragging(): boolean {
    return this.drag !== null;
  }

  get draggedRecords(): readonly DrawingAction[] {
    return this.drag?.records ?? [];
  }

  get dragOffset(): Point {
    return { x: this.drag?.dx ?? 0, y: this.drag?.dy ?? 0 };
  }

  private changed(now = false): void {
    this.engine.notify();
    if (now) this.engine.repaintNow();
    else this.engine.requestRepaint();
  }

  clearSelection(): void {
    if (this.model.selection.length === 0) return;
    this.model.selection = [];
    this.changed();
  }

  setSelection(records: readonly DrawingAction[]): void {
    const out: DrawingAction[] = [];
    for (const a of records) if (!out.includes(a) && this.model.contains(a)) out.push(a);
    this.model.selection = out;
    this.changed();
  }

  setSelectionHover(record: DrawingAction | null): void {
    if (this.engine.hover === record) return;
    this.engine.hover = record;
    this.engine.requestRepaint();
  }

  /** Records the change from `before` to the current selection (nothing when it is the same). */
  pushSelectionUndo(before: readonly DrawingAction[]): void {
    const after = [...this.model.selection];
    if (sameOrder(before, after)) return;
    this.engine.pushUndo({ type: "selection", before: [...before], after });
  }

  toggleSelectAll(): { count: number; cleared: boolean } {
    const m = this.model;
    if (this.engine.activeStroke) return { count: m.selection.length, cleared: false };
    if (m.actions.length > 0 && m.actions.every((a) => m.selection.includes(a))) {
      m.selection = [];
      this.changed();
      return { count: 0, cleared: true };
    }
    m.selection = [...m.actions];
    this.changed();
    return { count: m.selection.length, cleared: false };
  }

  toggleInSelection(record: DrawingAction): void {
    const m = this.model;
    if (m.selection.includes(record)) m.deselect(record);
    else if (m.contains(record)) m.selection = [...m.selection, record];
    this.changed();
  }

  isActionSelected(record: DrawingAction): boolean {
    return this.model.selection.includes(record);
  }

  /** The selected record with the highest list position whose padded bounds contain the point. */
  findSelectedActionAt(p: Point): DrawingAction | undefined {
    let best: DrawingAction | undefined;
    let bestIndex = -1;
    for (const a of this.model.selection) {
      const i = this.model.positionOf(a);
      const b = paddedBounds(a);
      if (i > bestIndex && b && boundsContain(b, p)) {
        best = a;
        bestIndex = i;
      }
    }
    return best;
  }

  isPointInsideSelectionGroup(p: Point): boolean {
    return insideGroup(this.selectedInList(), p);
  }

  setMarqueeRect(rect: Bounds | null): void {
    this.engine.marquee = rect ? { ...rect } : null;
    this.changed();
  }

  removeSelected(): boolean {
    const m = this.model;
    const placed: PlacedAction[] = this.selectedInList()
      .map((action) => ({ action, index: m.positionOf(action) }))
      .sort((a, b) => b.index - a.index);
    m.selection = [];
    this.engine.marquee = null;
    if (placed.length === 0) {
      this.changed();
      return false;
    }
    for (const p of placed) m.remove(p.action);
    if (this.engine.hover && !m.contains(this.engine.hover)) this.engine.hover = null;
    this.engine.pushUndo({ type: "removeBatch", removed: placed });
    this.engine.invalidateHistory();
    this.changed(true);
    return true;
  }

  // ---- the engine clipboard ----

  /** Copies the selection (list order) into the engine clipboard; with nothing selected it stays as it was. */
  copySelection(): number {
    const m = this.model;
    const records = m.actions.filter((a) => m.selection.includes(a));
    if (records.length === 0) return 0;
    this.engine.clipboard = records.map(cloneAction);
    this.engine.pasteCount = 0;
    return records.length;
  }

  hasCopiedActions(): boolean {
    return this.engine.clipboard.length > 0;
  }

  pasteClipboard(): number {
    if (this.engine.activeStroke || this.engine.clipboard.length === 0) return 0;
    const offset = PASTE_OFFSET_PX * ++this.engine.pasteCount;
    const m = this.model;
    const items: PlacedAction[] = [];
    for (const source of this.engine.clipboard) {
      const action = cloneAction(source);
      shiftRecord(action, offset, offset);
      refreshBounds(action);
      m.append(action);
      items.push({ action, index: m.actions.length - 1 });
    }
    this.engine.pushUndo({ type: "paste", items });
    m.selection = items.map((i) => i.action);
    this.engine.invalidateHistory();
    this.changed(true);
    return items.length;
  }

  // ---- moving ----

  beginDrag(record: DrawingAction): void {
    this.beginDragMany([record]);
  }

  beginDragMany(records: readonly DrawingAction[]): void {
    const list = records.filter((a, i) => records.indexOf(a) === i && this.model.contains(a));
    if (list.length === 0) return;
    this.drag = { records: list, dx: 0, dy: 0 };
    this.engine.renderer.setDragged(list, true);
    this.engine.requestRepaint();
  }

  updateDragOffset(dx: number, dy: number): void {
    if (!this.drag) return;
    this.drag.dx = dx;
    this.drag.dy = dy;
    this.engine.renderer.setDragOffset(dx, dy);
    this.engine.requestRepaint();
  }

  /** Ends a move: shifted records come to the top in their relative order, with one undo record. */
  endDrag(): void {
    const drag = this.drag;
    if (!drag) return;
    this.drag = null;
    const m = this.model;
    const records = drag.records.filter((a) => m.contains(a)).sort((a, b) => m.positionOf(a) - m.positionOf(b));
    const moved = drag.dx !== 0 || drag.dy !== 0;
    const from = records.map((a) => takeGeometrySnapshot(a, m.positionOf(a)));
    for (const a of records) {
      if (moved) {
        shiftRecord(a, drag.dx, drag.dy);
        this.engine.dropPaths(a);
      }
      refreshBounds(a);
    }
    // Taking a record out of the list also deselects it; the selection is kept as it was.
    const selection = [...m.selection];
    for (const a of records) m.remove(a);
    for (const a of records) m.append(a);
    m.selection = selection.filter((a) => m.contains(a));
    if (moved && records.length > 0) {
      const items: MoveItem[] = records.map((action, i) => ({ action, from: from[i], to: takeGeometrySnapshot(action, m.positionOf(action)) }));
      if (items.length === 1) this.engine.pushUndo({ type: "drag", action: items[0].action, from: items[0].from, to: items[0].to });
      else this.engine.pushUndo({ type: "dragBatch", items });
    }
    this.engine.renderer.clearDragged();
    this.engine.invalidateHistory();
    this.changed(true);
  }

  cancelDrag(): void {
    if (!this.drag) return;
    this.drag = null;
    this.engine.renderer.clearDragged();
    this.changed(true);
  }

  /** Arrow-key move of the selection; quick repeats extend the previous undo step. */
  nudgeSelected(dx: number, dy: number): boolean {
    if ((dx === 0 && dy === 0) || this.drag) return false;
    const m = this.model;
    const records = this.selectedInList();
    if (records.length === 0) return false;
    const from = records.map((a) => takeGeometrySnapshot(a, m.positionOf(a)));
    for (const a of records) {
      shiftRecord(a, dx, dy);
      refreshBounds(a);
      this.engine.dropPaths(a);
      m.index.update(a);
    }
    const now = this.engine.port.now();
    const top = m.undoStack[m.undoStack.length - 1];
    const merge =
      top?.type === "nudge" &&
      m.lastNudgeTime !== undefined &&
      now - m.lastNudgeTime <= NUDGE_MERGE_MS &&
      top.items.length === records.length &&
      top.items.every((item) => m.selection.includes(item.action));
    if (merge) {
      for (const item of top.items) item.to = takeGeometrySnapshot(item.action, m.positionOf(item.action));
      m.redoStack.length = 0;
      m.historyVersion++;
    } else {
      const items = records.map((action, i) => ({ action, from: from[i], to: takeGeometrySnapshot(action, m.positionOf(action)) }));
      m.pushUndo({ type: "nudge", items });
    }
    m.lastNudgeTime = now;
    this.engine.invalidateHistory();
    this.changed(true);
    return true;
  }

  // ---- restyling ----

  setSelectedColor(color: string): boolean {
    const records = this.selectedInList();
    if (records.length === 0) return false;
    const items: ValueChange<string>[] = [];
    for (const a of records) {
      if (a.color === color) continue;
      items.push({ action: a, before: a.color, after: color });
      a.color = color;
      this.engine.dropPaths(a);
    }
    this.engine.setColor(color);
    this.finishRestyle(items.length > 0 ? () => this.engine.pushUndo({ type: "color", items }) : null);
    return true;
  }

  cycleSelectedColor(direction: 1 | -1): boolean {
    const records = this.selectedInList();
    if (records.length === 0) return false;
    return this.setSelectedColor(cyclePaletteColor(records[0].color, direction));
  }

  /** The dash style after the first dash-capable selected record's, given to all of them. */
  cycleSelectedDashStyle(direction: 1 | -1): boolean {
    const records = this.selectedInList().filter((a) => DASH_TOOLS.has(a.tool));
    if (records.length === 0) return false;
    const next = cycleDashStyle(normalizeDashStyle(records[0].dashStyle), direction);
    const value = next === "solid" ? undefined : next;
    const items: ValueChange<"dashed" | "dotted">[] = [];
    for (const a of records) {
      if (a.dashStyle === value) continue;
      items.push({ action: a, before: a.dashStyle, after: value });
      if (value) a.dashStyle = value;
      else delete a.dashStyle;
      this.engine.dropPaths(a);
    }
    this.engine.setShapeDashStyle(next);
    this.finishRestyle(items.length > 0 ? () => this.engine.pushUndo({ type: "style", items }) : null);
    return true;
  }

  setSelectedLineWidth(preset: number): boolean {
    const records = this.selectedInList();
    if (records.length === 0) return false;
    const items: ValueChange<WidthSnapshot>[] = [];
    for (const a of records) {
      const before = takeWidthSnapshot(a);
      if (a.tool === "text" || a.tool === "stamp") {
        const size = textSizeForWidth(preset);
        if (a.fontSize !== size) {
          if (a.tool === "text" && a.textWidth !== undefined) a.textWidth *= size / (a.fontSize ?? DEFAULT_FONT_SIZE);
          a.fontSize = size;
        }
        a.lineWidth = preset;
      } else if (a.tool === "highlighter") a.lineWidth = highlighterStrokeWidth(preset);
      else a.lineWidth = preset;
      refreshBounds(a);
      const after = takeWidthSnapshot(a);
      if (JSON.stringify(before) === JSON.stringify(after)) continue;
      items.push({ action: a, before, after });
      this.engine.dropPaths(a);
      this.model.index.update(a);
    }
    for (const a of records) this.engine.setPreset(widthGroupOf(a.tool), preset);
    this.finishRestyle(items.length > 0 ? () => this.engine.pushUndo({ type: "lineWidth", items }) : null);
    return true;
  }

  private finishRestyle(push: (() => void) | null): void {
    push?.();
    this.engine.invalidateHistory();
    this.changed(true);
  }
}
