// The overlay's actions in one table: the toolbar's "toolbar-action" messages, the keyboard map's
// rows and the page's own calls all run an entry here, the same one where they mean the same. An entry's journal line is written
// once, with the reason, before it runs; the keyboard map journals the key it read instead, so
// keyboard runs write none here.
import { invoke } from "../../bridge";
import type { DrawingEngine, ToolId } from "../../drawing";
import type { TextOutline } from "../../drawing/tables/textOutline";
import { journalAction } from "../../diagnostics/journal";
import { ignoreFailure } from "../../page/failures";
import type { ToolbarAction, ToolbarActionType } from "../../toolbar/overlayBridge";
import type { SelectionCommands } from "../editing/selectionCommands";
import type { ToolStyles } from "../editing/toolStyles";
import type { OverlayController } from "../overlayController";
import type { ToolbarPopup } from "../popup/toolbarPopup";
import type { TextEditing } from "../text/textEditing";

export type ActionReason = "keyboard" | "toolbar";

/** What the actions work on: the editing layer provides it. */
export interface ActionContext {
  readonly engine: DrawingEngine;
  readonly overlay: OverlayController;
  readonly selection: SelectionCommands;
  readonly styles: ToolStyles;
  readonly text: TextEditing;
  readonly popup: ToolbarPopup;
  /** Chooses a tool; leaving the select tool ends its gestures and clears the selection. */
  setTool(tool: ToolId): void;
  /** Cancels a running drag, reshape or marquee, dropping its moves. */
  cancelGestures(): void;
  /** Entering or leaving the whiteboard commits the text editor first. */
  toggleWhiteboard(enter: boolean): void;
  /** The toolbar shows the text tool's outline. */
  syncOutline(): void;
  togglePin(): Promise<void>;
}

type JournalLine = [message: string, detail?: Record<string, unknown>];

interface ActionEntry<Arg, Result> {
  /** The line journalled before the action runs, for runs that are not the keyboard map's. */
  readonly journal: ((arg: Arg, ctx: ActionContext) => JournalLine) | null;
  perform(ctx: ActionContext, arg: Arg, reason: ActionReason): Result;
}

function entry<Arg = void, Result = void>(e: ActionEntry<Arg, Result>): ActionEntry<Arg, Result> {
  return e;
}

/** The table's entries, each carrying its own id. */
function withIds<T extends Record<string, object>>(entries: T): { readonly [K in keyof T]: T[K] & { readonly id: K } } {
  return Object.fromEntries(Object.entries(entries).map(([id, e]) => [id, { ...e, id }])) as { [K in keyof T]: T[K] & { id: K } };
}

function leaveClickThrough(ctx: ActionContext): void {
  if (ctx.overlay.getView().clickThrough) void ignoreFailure(invoke("exit_penetration_mode"));
}

const OVERLAY_ACTIONS = withIds({
  // ---- the toolbar's actions (the keyboard runs some of them too) ----
  selectTool: entry<ToolId>({
    journal: (tool) => ["tool selected", { tool }],
    perform(ctx, tool, reason) {
      if (ctx.engine.activeStroke !== null) return;
      leaveClickThrough(ctx);
      if (tool === ctx.engine.tool) ctx.styles.cycleActive(tool, reason);
      else {
        ctx.setTool(tool);
        ctx.styles.showChosenTip(tool);
      }
    },
  }),
  selectAll: entry({ journal: null, perform: (ctx, _, reason) => ctx.selection.selectAll(reason) }),
  selectColor: entry<string>({
    journal: (color) => ["color selected", { color }],
    perform(ctx, color) {
      leaveClickThrough(ctx);
      ctx.selection.setColor(color);
    },
  }),
  updateLineWidth: entry<number>({
    journal: (width) => ["line width changed", { width }],
    perform(ctx, width) {
      leaveClickThrough(ctx);
      ctx.selection.setLineWidth(width);
      ctx.overlay.widthSaver.schedule();
    },
  }),
  updateTextOutline: entry<TextOutline>({
    journal: (textOutline) => ["text outline changed", { textOutline }],
    perform(ctx, outline) {
      leaveClickThrough(ctx);
      ctx.text.setOutline(outline);
      ctx.syncOutline();
    },
  }),
  undo: entry({
    journal: () => ["undo"],
    perform(ctx) {
      ctx.cancelGestures();
      ctx.engine.undo();
    },
  }),
  redo: entry({
    journal: () => ["redo"],
    perform(ctx) {
      ctx.cancelGestures();
      ctx.engine.redo();
    },
  }),
  // "canvas cleared" is journalled by the clear itself.
  clearAll: entry({
    journal: null,
    perform(ctx, _, reason) {
      ctx.cancelGestures();
      ctx.overlay.clearWithSnapshot(reason);
    },
  }),
  toggleWhiteboard: entry({
    journal: () => ["whiteboard toggle requested"],
    perform: (ctx) => ctx.toggleWhiteboard(!ctx.overlay.getView().whiteboard),
  }),
  copy: entry({
    journal: (_, ctx) => ["copy requested", { mode: ctx.overlay.getView().whiteboard ? "whiteboard" : "screen" }],
    perform: (ctx, _, reason) => void ctx.overlay.copies.copy(reason),
  }),
  copyShortcut: entry({
    journal: () => ["copy requested", { mode: "selection-or-screen" }],
    perform(ctx, _, reason) {
      if (ctx.selection.copySelection(reason) === 0) void ctx.overlay.copies.copy(reason);
    },
  }),
  paste: entry({
    journal: () => ["paste requested", { mode: "keyboard" }],
    perform: (ctx, _, reason) => ctx.selection.paste(reason),
  }),
  togglePin: entry({
    journal: () => ["toolbar pin toggle requested"],
    perform: (ctx) => void ctx.togglePin(),
  }),
  toggleFollow: entry({ journal: null, perform: (ctx) => void ctx.overlay.follow.toggle() }),
  togglePages: entry({ journal: null, perform: (ctx) => ctx.overlay.togglePages() }),
  exitDrawing: entry({
    journal: () => ["exit drawing requested"],
    perform(ctx, _, reason) {
      ctx.cancelGestures();
      ctx.text.commit(false);
      ctx.overlay.exitDrawing(reason);
    },
  }),

  // ---- the keyboard's own operations ----
  resetStampCounter: entry({
    journal: null,
    perform(ctx) {
      ctx.setTool("stamp");
      ctx.styles.resetStampCounter();
    },
  }),
  cycleColor: entry<1 | -1>({ journal: null, perform: (ctx, direction) => ctx.selection.cycleColor(direction) }),
  cycleShapeDash: entry<1 | -1>({ journal: null, perform: (ctx, direction) => ctx.selection.cycleShapeDash(direction) }),
  nudgeSelected: entry<{ dx: number; dy: number }, boolean>({ journal: null, perform: (ctx, d) => ctx.selection.nudgeSelected(d.dx, d.dy) }),
  removeSelected: entry({ journal: null, perform: (ctx) => ctx.selection.removeSelected() }),
  clearSelection: entry({ journal: null, perform: (ctx) => ctx.selection.clearSelection() }),
  togglePenetration: entry({
    journal: null,
    perform(ctx) {
      if (!ctx.overlay.getView().whiteboard) void ignoreFailure(invoke("toggle_penetration_mode"));
    },
  }),
  exitClickThrough: entry({
    journal: null,
    perform() {
      void ignoreFailure(invoke("exit_penetration_mode"));
    },
  }),
  toggleToolbarPopup: entry({ journal: null, perform: (ctx) => ctx.popup.toggle() }),
  commitTextBox: entry<boolean>({ journal: null, perform: (ctx, cancel) => ctx.text.commit(cancel) }),
  /** Esc with the box open, as the box's own Esc: what was typed is kept. */
  escapeTextBox: entry({ journal: null, perform: (ctx) => ctx.text.finishWithEscape() }),
  typeIntoTextBox: entry<string>({ journal: null, perform: (ctx, key) => ctx.text.type(key) }),
});

type Actions = typeof OVERLAY_ACTIONS;
export type OverlayActionId = keyof Actions;
export type ActionArg<I extends OverlayActionId> = Actions[I] extends ActionEntry<infer A, unknown> ? A : never;
export type ActionResult<I extends OverlayActionId> = ReturnType<Actions[I]["perform"]>;

/** Every toolbar action has its entry: a type the toolbar gains fails to compile until it has one. */
const TOOLBAR_ENTRIES: { readonly [T in ToolbarActionType]: ActionEntry<ToolbarArg<T>, unknown> & { readonly id: T } } = OVERLAY_ACTIONS;

type ToolbarArg<T extends ToolbarActionType> =
  Extract<ToolbarAction, { type: T }> extends { tool: infer V } | { color: infer V } | { width: infer V } | { textOutline: infer V } ? V : void;

/** The argument a toolbar action carries. */
function toolbarArg(action: ToolbarAction): unknown {
  switch (action.type) {
    case "selectTool":
      return action.tool;
    case "selectColor":
      return action.color;
    case "updateLineWidth":
      return action.width;
    case "updateTextOutline":
      return action.textOutline;
    default:
      return undefined;
  }
}

export function performAction<I extends OverlayActionId>(ctx: ActionContext, id: I, arg: ActionArg<I>, reason: ActionReason): ActionResult<I> {
  const action = OVERLAY_ACTIONS[id] as unknown as ActionEntry<ActionArg<I>, ActionResult<I>>;
  if (action.journal && reason !== "keyboard") {
    const [message, detail] = action.journal(arg, ctx);
    journalAction(message, { ...detail, reason });
  }
  return action.perform(ctx, arg, reason);
}

/** A toolbar action, as `parseToolbarAction` checked it. */
export function performToolbarAction(ctx: ActionContext, action: ToolbarAction): void {
  performAction(ctx, TOOLBAR_ENTRIES[action.type].id, toolbarArg(action) as never, "toolbar");
}
