// The keyboard map's operations, each an entry of the action table run with reason "keyboard".
import type { ActionArg, ActionResult, OverlayActionId } from "../actions/overlayActions";
import type { OverlayKeyOperations } from "./overlayKeyHandler";

type Run = <I extends OverlayActionId>(id: I, arg: ActionArg<I>) => ActionResult<I>;

export function keyOperationsOf(run: Run, hasSelection: () => boolean): OverlayKeyOperations {
  return {
    setTool: (tool) => run("setTool", tool),
    cycleColor: (d) => run("cycleColor", d),
    showToolTip: (tool) => run("showToolTip", tool),
    showStampTip: () => run("showStampTip", undefined),
    cycleStampKind: () => run("cycleStampKind", undefined),
    resetStampCounter: () => run("resetStampCounter", undefined),
    cycleEraserMode: () => run("cycleEraserMode", undefined),
    showEraserTip: () => run("showEraserTip", undefined),
    cyclePenCursorStyle: () => run("cyclePenCursorStyle", undefined),
    showPenTip: () => run("showPenTip", undefined),
    cycleCrosshairCursorStyle: () => run("cycleCrosshairCursorStyle", undefined),
    showCrosshairTip: (tool) => run("showCrosshairTip", tool),
    cycleShapeDash: (d) => run("cycleShapeDash", d),
    nudgeSelected: (dx, dy) => run("nudgeSelected", { dx, dy }),
    selectAll: () => run("selectAll", undefined),
    undo: () => run("undo", undefined),
    redo: () => run("redo", undefined),
    removeSelected: () => run("removeSelected", undefined),
    hasSelection,
    clearSelection: () => run("clearSelection", undefined),
    togglePenetrationMode: () => run("togglePenetration", undefined),
    exitPenetrationMode: () => run("exitPenetration", undefined),
    enterWhiteboardMode: () => run("enterWhiteboard", undefined),
    exitWhiteboardMode: () => run("exitWhiteboard", undefined),
    copyScreen: () => run("copyScreen", undefined),
    copyWhiteboard: () => run("copyWhiteboard", undefined),
    copySelection: () => run("copySelection", undefined),
    paste: () => run("paste", undefined),
    toggleToolbarPopupVisible: () => run("toggleToolbarPopup", undefined),
    commitCurrentTextBox: (cancel) => run("commitTextBox", cancel),
    exitDrawing: () => run("exitDrawing", undefined),
  };
}
