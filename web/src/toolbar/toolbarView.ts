import { TOOLBAR_START_COLOR } from "../drawing/tables/colors";
import { DEFAULT_TEXT_OUTLINE, type TextOutline } from "../drawing/tables/textOutline";
import type { ToolId } from "../drawing/tables/tools";

/** What the panel shows: the overlay page's state it mirrors and its own layout. */
export interface ToolbarViewState {
  currentTool: ToolId;
  currentColor: string;
  lineWidth: number;
  textOutline: TextOutline;
  whiteboardMode: boolean;
  penetrationMode: boolean;
  canUndo: boolean;
  canRedo: boolean;
  canClear: boolean;
  clearShortcut: string;
  pinned: boolean;
  expanded: boolean;
}

/** What the toolbar page shows; a new object after every change. */
export interface ToolbarPageView {
  panel: ToolbarViewState;
  /** The page shows nothing while the overlay is hidden or only keeps the drawing. */
  visible: boolean;
}

/** Before the overlay page's first state and the configuration. */
export function initialToolbarView(): ToolbarPageView {
  return {
    panel: {
      currentTool: "pen",
      currentColor: TOOLBAR_START_COLOR,
      lineWidth: 3.25,
      textOutline: { ...DEFAULT_TEXT_OUTLINE },
      whiteboardMode: false,
      penetrationMode: false,
      canUndo: false,
      canRedo: false,
      canClear: false,
      clearShortcut: "",
      pinned: false,
      expanded: false,
    },
    visible: true,
  };
}
