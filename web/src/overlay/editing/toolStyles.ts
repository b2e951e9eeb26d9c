// The tools' looks and their tips: the pen and crosshair cursor styles, the eraser mode and the
// stamp kind, cycled by choosing the active tool again, and the toast that names each.
import { CROSSHAIR_TOOLS, isToolId, type DrawingEngine, type ToolId } from "../../drawing";
import type { StampCounter } from "../../drawing/stamps/stampCounter";
import { toggleEraserMode, type CrosshairCursorStyle, type PenCursorStyle } from "../../config/settingsValues";
import { journalAction } from "../../diagnostics/journal";
import { t } from "../../i18n";
import type { OverlayToast } from "../toast/overlayToast";
import { saveGeneralKey } from "./generalSave";

export class ToolStyles {
  penCursorStyle: PenCursorStyle = "pen";
  crosshairStyle: CrosshairCursorStyle = "crosshair";

  constructor(
    private readonly engine: DrawingEngine,
    private readonly stamps: StampCounter,
    private readonly toast: OverlayToast,
    private readonly changed: () => void,
  ) {}

  toolName(tool: string): string {
    return isToolId(tool) ? t(`tools.${tool}`) : tool;
  }

  colorName(color: string): string {
    const key = `colors.${color.toUpperCase()}`;
    const text = t(key);
    return text === key ? color : text;
  }

  showToolTip(tool: ToolId): void {
    this.toast.tool(tool, this.toolName(tool));
  }

  showStampTip(): void {
    this.toast.tool("stamp", t(this.stamps.kind === "letter" ? "tools.stampLetter" : "tools.stampNumber"));
  }

  showPenTip(): void {
    this.toast.tool("pen", `${t("tools.pen")} · ${t(this.penCursorStyle === "dot" ? "tools.penCursorDot" : "tools.penCursorPen")}`);
  }

  showEraserTip(): void {
    const mode = this.engine.getState().eraserMode;
    this.toast.tool("eraser", `${t("tools.eraser")} · ${t(mode === "object" ? "settings.eraserModeObject" : "settings.eraserModeStroke")}`);
  }

  showCrosshairTip(tool: ToolId): void {
    const shown = CROSSHAIR_TOOLS.has(tool) ? tool : "arrow";
    this.toast.tool(shown, `${this.toolName(shown)} · ${t(this.crosshairStyle === "dot" ? "tools.crosshairCursorDot" : "tools.crosshairCursorCrosshair")}`);
  }

  /** The tip a newly chosen tool shows: its kind, cursor style or mode where it has one. */
  showChosenTip(tool: ToolId): void {
    if (tool === "stamp") this.showStampTip();
    else if (tool === "pen") this.showPenTip();
    else if (tool === "eraser") this.showEraserTip();
    else if (CROSSHAIR_TOOLS.has(tool)) this.showCrosshairTip(tool);
    else this.showToolTip(tool);
  }

  /** The active tool chosen again: its kind, cursor style or mode cycles; others show their name. */
  cycleActive(tool: ToolId, reason: string): void {
    if (tool === "stamp") this.cycleStampKind();
    else if (tool === "pen") this.cyclePenCursorStyle(reason);
    else if (tool === "eraser") void this.cycleEraserMode(reason);
    else if (CROSSHAIR_TOOLS.has(tool)) this.cycleCrosshairCursorStyle(reason);
    else this.showToolTip(tool);
  }

  cycleStampKind(): void {
    this.stamps.toggleKind();
    this.showStampTip();
  }

  resetStampCounter(): void {
    const next = this.stamps.reset();
    this.toast.tool("stamp", t("tools.stampReset", { label: next }));
    journalAction("stamp counter reset", { kind: this.stamps.kind, next });
  }

  cyclePenCursorStyle(reason: string): void {
    this.penCursorStyle = this.penCursorStyle === "pen" ? "dot" : "pen";
    const style = this.penCursorStyle;
    this.showPenTip();
    journalAction("pen cursor style cycled", { style, reason });
    this.changed();
    saveGeneralKey("penCursorStyle", style).catch((error) => {
      console.warn("Failed to save pen cursor style:", error);
      journalAction("pen cursor style save failed", { style, error: String(error) }, "error");
    });
  }

  cycleCrosshairCursorStyle(reason: string): void {
    this.crosshairStyle = this.crosshairStyle === "crosshair" ? "dot" : "crosshair";
    const style = this.crosshairStyle;
    this.showCrosshairTip(this.engine.tool);
    journalAction("crosshair cursor style cycled", { style, reason });
    this.changed();
    saveGeneralKey("crosshairCursorStyle", style).catch((error) => {
      console.warn("Failed to save crosshair cursor style:", error);
      journalAction("crosshair cursor style save failed", { style, error: String(error) }, "error");
    });
  }

  /** Switches the eraser between stroke and object mode and saves the choice. */
  cycleEraserMode(reason: string): Promise<void> {
    const mode = toggleEraserMode(this.engine.getState().eraserMode);
    this.engine.setEraserMode(mode);
    this.showEraserTip();
    journalAction("eraser mode cycled", { mode, reason });
    return saveGeneralKey("eraserMode", mode).catch((error) => {
      console.warn("Failed to save eraser mode:", error);
      journalAction("eraser mode save failed", { mode, error: String(error) }, "error");
    });
  }
}
