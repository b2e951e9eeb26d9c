// The eraser's two modes, plugged into the engine's stroke life cycle. Stroke mode attaches the
// finished eraser stroke to every record it crosses (one "erase" undo record); object mode removes
// whole records under the eraser as it moves (one "removeBatch" undo record per stroke).
import type { DrawingEngine } from "../engine/engine";
import { refreshBounds } from "../model/bounds";
import { boundsOverlap } from "../model/geometry";
import type { DrawingAction, PlacedAction, ValueChange } from "../model/types";
import { clampEraserSize } from "../tables/widths";

/** Sub-step of the object eraser between two samples, so fast moves miss nothing. */
export const OBJECT_ERASER_STEP_PX = 4;

export class EraserTool {
  private removed: PlacedAction[] = [];
  private removedSet = new Set<DrawingAction>();
  private startPositions = new Map<DrawingAction, number>();
  private processed = 0;
  private stroke: DrawingAction | null = null;

  constructor(private readonly engine: DrawingEngine) {
    engine.setStrokeHandler("eraser", {
      samples: (action) => this.samples(action),
      end: (action) => this.end(action),
    });
    engine.onHardReset(() => this.resetBookkeeping());
  }

  private get objectMode(): boolean {
    return this.engine.getState().eraserMode === "object";
  }

  private resetBookkeeping(): void {
    this.removed = [];
    this.removedSet.clear();
    this.startPositions.clear();
    this.processed = 0;
    this.stroke = null;
  }

  private samples(action: DrawingAction): void {
    if (!this.objectMode) return;
    if (this.stroke !== action) {
      this.resetBookkeeping();
      this.stroke = action;
      this.engine.model.actions.forEach((a, i) => this.startPositions.set(a, i));
    }
    this.processNew(action);
  }

  /** Sweeps the eraser over the samples not processed yet. */
  private processNew(action: DrawingAction): void {
    const pts = action.points;
    const size = clampEraserSize(action.lineWidth);
    const model = this.engine.model;
    let any = false;
    for (let i = this.processed; i < pts.length; i++) {
      const from = pts[Math.max(0, i - 1)];
      const to = pts[i];
      const steps = Math.max(1, Math.ceil(Math.hypot(to.x - from.x, to.y - from.y) / OBJECT_ERASER_STEP_PX));
      for (let s = 1; s <= steps; s++) {
        const p = { x: from.x + ((to.x - from.x) * s) / steps, y: from.y + ((to.y - from.y) * s) / steps };
        for (const hit of this.engine.findActionsUnderEraser(p, size)) {
          if (this.removedSet.has(hit.action)) continue;
          this.removedSet.add(hit.action);
          model.remove(hit.action);
          if (this.engine.hover === hit.action) this.engine.hover = null;
          this.removed.push({ action: hit.action, index: this.startPositions.get(hit.action) ?? hit.index });
          any = true;
        }
      }
    }
    this.processed = pts.length;
    if (any) {
      model.historyVersion++;
      this.engine.invalidateHistory();
      this.engine.notify();
    }
  }

  private end(action: DrawingAction): void {
    if (this.stroke === action) {
      this.processNew(action);
      if (this.removed.length > 0) this.engine.pushUndo({ type: "removeBatch", removed: this.removed });
      this.resetBookkeeping();
      this.engine.invalidateHistory();
      return;
    }
    if (this.objectMode) return;
    this.attach(action);
  }

  /** Stroke mode: the eraser joins every record whose bounds it overlaps. */
  private attach(eraser: DrawingAction): void {
    if (eraser.points.length === 0) return;
    refreshBounds(eraser);
    const box = eraser.bbox!;
    const targets: ValueChange<DrawingAction[]>[] = [];
    for (const record of this.engine.model.actions) {
      if (!record.bbox || !boundsOverlap(record.bbox, box)) continue;
      const before = record.attachedErasers;
      const after = [...(before ?? []), eraser];
      record.attachedErasers = after;
      targets.push({ action: record, before: before ? [...before] : undefined, after: [...after] });
      this.engine.dropPaths(record);
    }
    if (targets.length > 0) this.engine.pushUndo({ type: "erase", targets });
    this.engine.invalidateHistory();
  }
}
