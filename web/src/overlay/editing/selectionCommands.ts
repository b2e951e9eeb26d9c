// What the keyboard and the toolbar do to the selection, or to the current style when nothing is
// selected: colour and dash cycles, select all, delete, copy and paste.
import { invoke } from "../../bridge";
import { cycleDashStyle, cyclePaletteColor, DASH_TOOLS, type DrawingEditor, type DrawingEngine } from "../../drawing";
import { journalAction } from "../../diagnostics/journal";
import { t } from "../../i18n";
import { ignoreFailure } from "../../page/failures";
import type { OverlayToast } from "../toast/overlayToast";
import type { EditingGestures } from "./gestures/editingGestures";

const DASH_LABELS = { solid: "tools.strokeSolid", dashed: "tools.strokeDashed", dotted: "tools.strokeDotted" } as const;

export interface SelectionCommandHost {
  readonly gestures: EditingGestures;
  readonly toast: OverlayToast;
  colorName(color: string): string;
  /** Click-through is on: selecting everything leaves it. */
  clickThrough(): boolean;
  changed(): void;
}

export class SelectionCommands {
  constructor(
    private readonly engine: DrawingEngine,
    private readonly editor: DrawingEditor,
    private readonly host: SelectionCommandHost,
  ) {}

  private get sel() {
    return this.editor.selection;
  }

  cycleColor(direction: 1 | -1): void {
    const { toast } = this.host;
    if (this.sel.selectedInList().length > 0 && this.sel.cycleSelectedColor(direction)) {
      const color = this.engine.getState().currentColor;
      toast.color(color, this.host.colorName(color));
      journalAction("color cycled", { reason: "keyboard", direction, target: "selection" });
      return;
    }
    const color = cyclePaletteColor(this.engine.getState().currentColor, direction);
    this.engine.setColor(color);
    toast.color(color, this.host.colorName(color));
  }

  /** The selection and the current style take the colour. */
  setColor(color: string): void {
    this.sel.setSelectedColor(color);
    this.engine.setColor(color);
    this.host.toast.color(color, this.host.colorName(color));
  }

  /** The selection and the current tool take the width. */
  setLineWidth(width: number): void {
    this.sel.setSelectedLineWidth(width);
    this.engine.setLineWidth(width);
  }

  cycleShapeDash(direction: 1 | -1): void {
    const { toast } = this.host;
    if (this.sel.cycleSelectedDashStyle(direction)) {
      const style = this.engine.getState().shapeDashStyle;
      toast.message(t(DASH_LABELS[style]));
      journalAction("shape dash cycled", { style, direction, reason: "keyboard", target: "selection" });
      return;
    }
    if (!DASH_TOOLS.has(this.engine.tool)) return;
    const style = cycleDashStyle(this.engine.getState().shapeDashStyle, direction);
    this.engine.setShapeDashStyle(style);
    toast.message(t(DASH_LABELS[style]));
    journalAction("shape dash cycled", { style, direction, reason: "keyboard" });
  }

  /** A selection, a marquee, or a move with the select tool. */
  hasSelection(): boolean {
    return this.engine.model.selection.length > 0 || this.host.gestures.kind === "marquee" || (this.sel.dragging && this.engine.tool === "select");
  }

  clearSelection(): void {
    const before = [...this.engine.model.selection];
    this.host.gestures.end(null, true);
    this.sel.clearSelection();
    this.sel.pushSelectionUndo(before);
  }

  removeSelected(): void {
    this.host.gestures.end(null, true);
    this.sel.removeSelected();
  }

  nudgeSelected(dx: number, dy: number): boolean {
    return !this.editor.reshape.active && this.sel.nudgeSelected(dx, dy);
  }

  /** Selects everything, or clears a selection of everything (V twice). */
  selectAll(reason: string): void {
    if (this.engine.activeStroke || this.editor.dragging || this.host.gestures.kind === "marquee") return;
    if (this.host.clickThrough()) void ignoreFailure(invoke("exit_penetration_mode"));
    const before = [...this.engine.model.selection];
    const result = this.sel.toggleSelectAll();
    this.sel.pushSelectionUndo(before);
    const { toast } = this.host;
    if (result.cleared) {
      journalAction("selection cleared", { reason, shortcut: "v v" });
      toast.message(t("overlay.selectionCleared"));
    } else if (result.count === 0) {
      journalAction("selection all", { reason, count: 0 });
      toast.message(t("overlay.nothingToSelect"));
    } else {
      journalAction("selection all", { reason, count: result.count });
      toast.message(t("overlay.selectedAll", { count: result.count }));
    }
  }

  /** Copies the selection into the canvas clipboard; 0 when nothing was selected. */
  copySelection(reason: string): number {
    const count = this.sel.copySelection();
    if (count > 0) {
      journalAction("selection copied", { reason, count });
      this.host.toast.message(t("overlay.copiedSelection", { count }));
    }
    return count;
  }

  paste(reason: string): void {
    if (!this.sel.hasCopiedActions()) return;
    const count = this.sel.pasteClipboard();
    if (count === 0) return;
    this.engine.setTool("select");
    journalAction("selection pasted", { reason, count });
    this.host.toast.message(t("overlay.pastedSelection", { count }));
    this.host.changed();
  }
}
