// The overlay's keyboard map: what each key does while drawing, in click-through and on the
// preserved layer. Each rule is a row of one table: what it matches, the entry of the action table
// it runs with its argument, and the line it journals; the first row that matches decides.
import { journalAction } from "../../diagnostics/journal";
import { isCopyKey, isPasteKey } from "../../page/clipboardKeys";
import { createDoublePressDetector, isDigitKey, STYLE_CYCLING_TOOLS, toolKey, toolOfKey, type ToolId } from "../../drawing";
import type { ActionArg, ActionResult, OverlayActionId } from "../actions/overlayActions";

export interface OverlayKeyState {
  active: boolean;
  penetrationMode: boolean;
  preservedMode: boolean;
  showToolbarPopup: boolean;
  toolbarPinned: boolean;
  /** Where the text editor is open, or none. */
  textBoxPos: { x: number; y: number } | null;
  currentTool: ToolId;
  whiteboardMode: boolean;
  isDrawing: boolean;
}

/** Runs an entry of the action table (with reason "keyboard": the map journals the key itself). */
export type RunAction = <I extends OverlayActionId>(id: I, arg: ActionArg<I>) => ActionResult<I>;

/** The subset of a keyboard event the map reads. */
export interface KeyInput {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  repeat: boolean;
  timeStamp?: number;
  preventDefault(): void;
}

export interface OverlayKeyHandler {
  (e: KeyInput): void;
  /** A key went up (Ctrl or Meta disarms copy and paste). */
  keyUp(e: Pick<KeyInput, "key">): void;
  pointerDown(): void;
  /** The press ended; `releasedAt` is the release's time stamp when there was a release. */
  pointerUp(releasedAt?: number): void;
  resetDoubleV(): void;
  reset(): void;
  /** Drawing starts afresh: no key counts as held from before. */
  forgetHeldKeys(): void;
}

const ARROWS: Record<string, [number, number]> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};

/** One key press as the rows read it. */
interface Press {
  e: KeyInput;
  s: OverlayKeyState;
  /** Single characters in lower case, named keys as they are. */
  key: string;
  mod: boolean;
  /** Ctrl was pressed while no pointer press was in progress, and nothing is being drawn. */
  clipboardReady: boolean;
  /** This V is the second of a double press. */
  doubleV: boolean;
  /** The tool whose key this is (see toolKeyed). */
  keyTool: ToolId | undefined;
  hasSelection(): boolean;
}

type JournalLine = [message: string, detail?: Record<string, unknown>];

interface RowBase {
  /** What the rule is, for the reader. */
  readonly name: string;
  match(p: Press): boolean;
  /** Journalled before the entry runs; none: nothing is journalled. */
  journal?(p: Press): JournalLine | null;
  /** The key's default action is kept: always, or unless the entry answered true. */
  readonly keepDefault?: "always" | "unlessActed";
}

/** A row that runs an entry: its argument is the one that entry takes, and none when it takes none. */
type ActionRow<I extends OverlayActionId> = RowBase & { readonly action: I } & ([ActionArg<I>] extends [void] ? { arg?: never } : { arg(p: Press): ActionArg<I> });

/** A row that takes the key (or passes it on) and runs nothing. */
type PassRow = RowBase & { readonly action?: never; arg?: never };

type KeyRow = { [I in OverlayActionId]: ActionRow<I> }[OverlayActionId] | PassRow;

const SELECT_KEY = toolKey("select").toLowerCase();
const STAMP_KEY = toolKey("stamp").toLowerCase();

/** V and N with Ctrl or Meta are no tool's key (Ctrl+V pastes); T and the digits are either way. */
const NOT_WITH_CTRL = new Set([SELECT_KEY, STAMP_KEY]);

/** The tool a key chooses, or none. */
function toolKeyed(key: string, mod: boolean): ToolId | undefined {
  return mod && NOT_WITH_CTRL.has(key) ? undefined : toolOfKey(key);
}

const isEscape = (p: Press) => p.key === "Escape";
const journalled = (message: string, detail?: Record<string, unknown>) => (): JournalLine => [message, detail];
/** Choosing the current pen, eraser or crosshair tool again cycles its style, unjournalled. */
const cyclesStyle = (p: Press, tool: ToolId) => tool === p.s.currentTool && STYLE_CYCLING_TOOLS.has(tool);

const KEY_ROWS: readonly KeyRow[] = [
  // Click-through and the preserved layer: only Esc, which brings drawing back or ends the layer.
  { name: "click-through: Esc draws again", match: (p) => !p.s.active && isEscape(p) && p.s.penetrationMode, action: "exitClickThrough", journal: journalled("penetration exited", { shortcut: "escape" }), keepDefault: "always" },
  { name: "preserved layer: Esc ends it", match: (p) => !p.s.active && isEscape(p) && p.s.preservedMode, action: "exitDrawing", journal: journalled("preserved layer dismissed", { shortcut: "escape" }), keepDefault: "always" },
  { name: "not drawing: other keys pass", match: (p) => !p.s.active, keepDefault: "always" },

  // Typing goes to the open text editor; only Esc is taken. A key that reaches the page while the
  // box opens, before the editor has the keyboard, is typed into the box: never a tool's key.
  { name: "text box: Esc closes it, keeping what was typed", match: (p) => p.s.textBoxPos !== null && isEscape(p), action: "escapeTextBox", journal: journalled("text box cancelled") },
  { name: "text box: Ctrl+Enter before it has the keyboard", match: (p) => p.s.textBoxPos !== null && p.key === "Enter" && p.mod, action: "commitTextBox", arg: () => false },
  { name: "text box: typed before it has the keyboard", match: (p) => p.s.textBoxPos !== null && typedText(p) !== null, action: "typeIntoTextBox", arg: (p) => typedText(p)! },
  { name: "text box: typing is the editor's", match: (p) => p.s.textBoxPos !== null, keepDefault: "always" },

  { name: "Space with the toolbar pinned", match: (p) => p.key === " " && p.s.toolbarPinned, keepDefault: "always" },
  { name: "Space opens or closes the pop-up", match: (p) => p.key === " ", action: "toggleToolbarPopup", journal: journalled("toolbar popup toggled") },
  {
    name: "Q and E cycle the colour",
    match: (p) => p.key === "q" || p.key === "e",
    action: "cycleColor",
    arg: (p) => (p.key === "q" ? -1 : 1),
    journal: (p) => ["color cycled", { direction: p.key === "q" ? -1 : 1 }],
  },
  { name: "D cycles the line style", match: (p) => p.key === "d" && !p.mod && !p.e.altKey, action: "cycleShapeDash", arg: (p) => (p.e.shiftKey ? -1 : 1) },

  // A tool's key chooses its tool (the rows of the tool table); V, N and the style cycles first.
  { name: "a tool's key during a stroke", match: (p) => p.keyTool !== undefined && p.s.isDrawing },
  { name: "V held", match: (p) => p.keyTool === "select" && p.e.repeat },
  { name: "V twice selects all", match: (p) => p.keyTool === "select" && p.doubleV, action: "selectAll" },
  { name: "Shift+N restarts the stamp count", match: (p) => p.keyTool === "stamp" && p.e.shiftKey, action: "resetStampCounter", journal: journalled("stamp counter reset") },
  { name: "N again cycles the stamp's kind", match: (p) => p.keyTool === "stamp" && p.s.currentTool === "stamp", action: "selectTool", arg: () => "stamp", journal: journalled("stamp kind cycled") },
  {
    name: "a tool's key chooses its tool, or cycles the current one's style",
    match: (p) => p.keyTool !== undefined,
    action: "selectTool",
    arg: (p) => p.keyTool!,
    journal: (p) => (cyclesStyle(p, p.keyTool!) ? null : ["tool selected", isDigitKey(p.key) ? { tool: p.keyTool, key: p.key } : { tool: p.keyTool }]),
  },
  {
    name: "W enters or leaves the whiteboard",
    match: (p) => p.key === "w",
    action: "toggleWhiteboard",
    journal: (p) => [p.s.whiteboardMode ? "whiteboard exit requested" : "whiteboard enter requested"],
  },
  { name: "X on the whiteboard", match: (p) => p.key === "x" && !p.mod && p.s.whiteboardMode },
  { name: "X toggles click-through", match: (p) => p.key === "x" && !p.mod, action: "togglePenetration", journal: journalled("toggle penetration requested") },
  { name: "Ctrl+C copies the selection, else the screen or whiteboard", match: (p) => isCopyKey(p.e) && p.clipboardReady, action: "copyShortcut" },
  { name: "Ctrl+V pastes", match: (p) => isPasteKey(p.e) && p.clipboardReady, action: "paste", journal: journalled("paste requested") },

  // The pop-up never holds the keyboard, so the drawing's keys reach this map while it is open:
  // Esc closes it first (the next Esc leaves drawing), undo and redo act on the drawing, and the
  // selection's keys wait until it is closed.
  { name: "pop-up open: Esc closes it", match: (p) => p.s.showToolbarPopup && !p.s.toolbarPinned && isEscape(p), action: "toggleToolbarPopup", journal: journalled("toolbar popup closed", { shortcut: "escape" }) },
  { name: "pop-up open: the selection's keys wait", match: (p) => p.s.showToolbarPopup && !p.s.toolbarPinned && !(p.mod && (p.key === "z" || p.key === "y")) },

  { name: "arrows without a selection or during a stroke", match: (p) => p.key in ARROWS && !p.mod && !p.e.altKey && (!p.hasSelection() || p.s.isDrawing), keepDefault: "always" },
  {
    name: "arrows nudge the selection (Shift: further)",
    match: (p) => p.key in ARROWS && !p.mod && !p.e.altKey,
    action: "nudgeSelected",
    arg: (p) => nudge(p),
    journal: (p) => ["selection nudged", nudge(p)],
    keepDefault: "unlessActed",
  },
  { name: "Delete or Backspace without a selection", match: (p) => (p.key === "Delete" || p.key === "Backspace") && !p.hasSelection() },
  { name: "Delete or Backspace removes the selection", match: (p) => p.key === "Delete" || p.key === "Backspace", action: "removeSelected", journal: (p) => ["selection deleted", { key: p.key }] },
  { name: "Ctrl+Shift+Z redoes", match: (p) => p.mod && p.key === "z" && p.e.shiftKey, action: "redo", journal: journalled("redo", { shortcut: "mod+shift+z" }) },
  { name: "Ctrl+Z undoes", match: (p) => p.mod && p.key === "z", action: "undo", journal: journalled("undo", { shortcut: "mod+z" }) },
  { name: "Ctrl+Y redoes", match: (p) => p.mod && p.key === "y", action: "redo", journal: journalled("redo", { shortcut: "mod+y" }) },
  { name: "Esc clears the selection", match: (p) => isEscape(p) && p.hasSelection(), action: "clearSelection", journal: journalled("selection cleared", { shortcut: "escape" }) },
  { name: "Esc leaves the whiteboard", match: (p) => isEscape(p) && p.s.whiteboardMode, action: "toggleWhiteboard", journal: journalled("whiteboard exit requested", { shortcut: "escape" }) },
  { name: "Esc leaves drawing", match: isEscape, action: "exitDrawing", journal: journalled("exit drawing requested", { shortcut: "escape" }) },
];

const typedText = (p: Press) => typedKey(p.e);

/** What a key types into a text box: a character, a new line, a deletion; null for other keys. */
export function typedKey(e: Pick<KeyInput, "key" | "ctrlKey" | "metaKey" | "altKey">): string | null {
  if (e.ctrlKey || e.metaKey || e.altKey) return null;
  if (e.key === "Enter") return "\n";
  if (e.key === "Backspace") return "Backspace";
  // One character (a pair of UTF-16 units outside the basic plane); named keys are longer.
  return [...e.key].length === 1 ? e.key : null;
}

function nudge(p: Press): { dx: number; dy: number } {
  const [x, y] = ARROWS[p.key];
  const step = p.e.shiftKey ? 10 : 1;
  return { dx: x * step, dy: y * step };
}

type Journal = (message: string, detail: Record<string, unknown>) => void;

export function createOverlayKeyHandler(
  state: () => OverlayKeyState,
  run: RunAction,
  hasSelection: () => boolean,
  options: { now?: () => number; journal?: Journal } = {},
): OverlayKeyHandler {
  const now = options.now ?? (() => performance.now());
  const write = options.journal ?? ((message, detail) => journalAction(message, detail));
  const runEntry = run as (id: OverlayActionId, arg: unknown) => unknown;
  let modArmed = false;
  let pointerPressed = false;
  // The web view sends keys and pointer events to the page in two queues, so a Ctrl pressed
  // after the release can reach the page before that release. Its time stamp (the display
  // server's, as the release's) decides once the release comes; a copy or paste key that came
  // meanwhile waits for that decision.
  let ctrlDuringPressAt: number | undefined;
  let waitingKey: KeyInput | undefined;
  let ctrlDown = false;
  let doubleV = createDoublePressDetector();
  // WebKit marks a key-down as repeated whenever no key-up reached the view since the last
  // key-down of the same key. The key-up of the Esc that ended the last drawing went to whatever
  // window had the keyboard after the overlay hid, so the first Esc of the next drawing would
  // count as held: only an Esc this page saw go down, and not yet up, is held.
  let escapeDown = false;

  const handler = ((e: KeyInput) => {
    const s = state();
    const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    const mod = e.ctrlKey || e.metaKey;
    // A held Esc acts once.
    if (key === "Escape") {
      if (e.repeat && escapeDown) return;
      escapeDown = true;
    }
    let isDoubleV = false;
    if (s.active) {
      // Ctrl pressed while no pointer press runs arms copy and paste; any other key than a fresh V
      // outside a stroke and the text editor ends a double V.
      if (key === "Control" || key === "Meta") {
        ctrlDown = true;
        if (!pointerPressed) modArmed = true;
        else if (e.timeStamp !== undefined) ctrlDuringPressAt = e.timeStamp;
      }
      const freshV = key === SELECT_KEY && !mod && !e.repeat && !s.isDrawing && !s.textBoxPos;
      if (freshV) isDoubleV = doubleV(now());
      else doubleV = createDoublePressDetector();
      if (key === "Alt") e.preventDefault();
    }
    const press: Press = {
      e,
      s,
      key,
      mod,
      clipboardReady: modArmed && !s.isDrawing && !pointerPressed,
      doubleV: isDoubleV,
      keyTool: toolKeyed(key, mod),
      hasSelection,
    };
    if (pointerPressed && ctrlDuringPressAt !== undefined && mod && (isCopyKey(e) || isPasteKey(e))) {
      e.preventDefault();
      waitingKey = e;
      return;
    }
    const row = KEY_ROWS.find((r) => r.match(press));
    if (!row) return;
    if (!row.action) {
      if (row.keepDefault !== "always") e.preventDefault();
      return;
    }
    const arg: unknown = row.arg?.(press);
    if (row.keepDefault === "unlessActed") {
      if (!runEntry(row.action, arg)) return;
      e.preventDefault();
      const line = row.journal?.(press);
      if (line) write(line[0], { ...line[1], reason: "keyboard" });
      return;
    }
    if (row.keepDefault !== "always") e.preventDefault();
    const line = row.journal?.(press);
    if (line) write(line[0], { ...line[1], reason: "keyboard" });
    runEntry(row.action, arg);
  }) as OverlayKeyHandler;

  handler.keyUp = (e) => {
    if (e.key === "Control" || e.key === "Meta") {
      modArmed = false;
      ctrlDown = false;
    }
    if (e.key === "Escape") escapeDown = false;
  };
  handler.pointerDown = () => {
    pointerPressed = true;
  };
  handler.pointerUp = (releasedAt) => {
    pointerPressed = false;
    const ctrlAt = ctrlDuringPressAt;
    const waiting = waitingKey;
    ctrlDuringPressAt = undefined;
    waitingKey = undefined;
    if (ctrlAt === undefined || releasedAt === undefined || releasedAt > ctrlAt) return;
    // Ctrl went down after the release: it arms as it would have, and a key that waited acts
    // once the stroke has ended (the release ends it right after this).
    modArmed = ctrlDown;
    if (!waiting) return;
    queueMicrotask(() => {
      const armed = modArmed;
      modArmed = true;
      handler(waiting);
      modArmed = armed && ctrlDown;
    });
  };
  handler.resetDoubleV = () => {
    doubleV = createDoublePressDetector();
  };
  handler.reset = () => {
    modArmed = false;
    pointerPressed = false;
    ctrlDuringPressAt = undefined;
    waitingKey = undefined;
    ctrlDown = false;
    doubleV = createDoublePressDetector();
  };
  handler.forgetHeldKeys = () => {
    escapeDown = false;
  };
  return handler;
}
