// The editing tools built on the drawing engine, plugged in together: eraser effects, selection,
// reshaping, text and stamps. The overlay creates one next to the engine.
import type { DrawingEngine } from "../engine/engine";
import { EraserTool } from "../eraser/eraserTool";
import type { Point } from "../model/quadratic";
import type { DrawingAction } from "../model/types";
import { ReshapeTool } from "../reshape/reshape";
import { paintSelection, selectionBounds, type SelectionView } from "../selection/paintSelection";
import { SelectionTool } from "../selection/selection";
import { StampCounter } from "../stamps/stampCounter";

export class DrawingEditor {
  readonly eraser: EraserTool;
  readonly selection: SelectionTool;
  readonly reshape: ReshapeTool;
  /** Page-wide: clearing or resetting the canvas does not touch it. */
  readonly stamps = new StampCounter();

  constructor(readonly engine: DrawingEngine) {
    this.eraser = new EraserTool(engine);
    this.selection = new SelectionTool(engine);
    this.reshape = new ReshapeTool(engine, this.selection);
    engine.renderer.overlayLayer = (target) => {
      const view = this.selectionView();
      if (!view) return false;
      paintSelection(target, view);
    };
    engine.renderer.overlayBounds = () => {
      const view = this.selectionView();
      return view && selectionBounds(view);
    };
  }

  /** What the selection overlay shows now; none when it shows nothing. */
  private selectionView(): SelectionView | null {
    const sel = this.selection;
    const engine = this.engine;
    const selected = sel.selectedInList();
    if (selected.length === 0 && !engine.hover && !engine.marquee && !this.reshape.active) return null;
    return {
      selected,
      hover: engine.hover,
      marquee: engine.marquee,
      dragged: new Set(sel.draggedRecords),
      dx: sel.dragOffset.x,
      dy: sel.dragOffset.y,
      groupReshape: this.reshape.isGroup,
    };
  }

  /** A move or reshape runs. */
  get dragging(): boolean {
    return this.selection.dragging || this.reshape.active;
  }

  /** Undoes an unfinished reshape and drops any move. */
  cancelDrag(): void {
    this.reshape.cancelReshape();
    this.selection.cancelDrag();
  }

  /** Whether a point lies on a selected record or inside the group frame. */
  overSelection(p: Point): boolean {
    return this.selection.findSelectedActionAt(p) !== undefined || this.selection.isPointInsideSelectionGroup(p);
  }

  topmostAt(p: Point): DrawingAction | undefined {
    return this.engine.findActionAt(p)?.action;
  }
}
