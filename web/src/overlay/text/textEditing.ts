// The text editor's life: opening it on a double-click (editing an existing text takes it off the
// canvas), committing or cancelling it, and what each leaves in the history.
import { addTextAction, normalizeTextOutline, textSizeForWidth, type DrawingAction, type DrawingEngine, type TextOutline } from "../../drawing";
import { DEFAULT_FONT_SIZE } from "../../drawing/model/textLayout";
import { DoubleRightClick } from "./textBoxGeometry";

export interface TextEditorState {
  x: number;
  y: number;
  color: string;
  fontSize: number;
  rotation: number;
  stretchX: number;
  boxWidth: number;
  initialText: string;
  outline: TextOutline;
  /** The record being edited, taken off the canvas while the editor is open. */
  editing: DrawingAction | null;
  /** Changes for every opening, so the editor is created afresh. */
  key: number;
}

/** What the open editor holds right now. */
export interface TextBoxContent {
  text: string;
  fontSize: number;
}

/** A key typed into the box before it had the keyboard: text, a new line, or a deletion. */
export type TypedKey = string | "Backspace";

export class TextEditing {
  state: TextEditorState | null = null;
  /** The tool's current outline (the toolbar's outline settings). */
  outline: TextOutline = normalizeTextOutline(undefined);
  readonly rightClicks = new DoubleRightClick();
  /** Read from the mounted editor. */
  content: (() => TextBoxContent | null) | null = null;
  /** Types into the mounted editor at its caret. */
  typeIntoEditor: ((key: TypedKey) => void) | null = null;
  private listeners = new Set<() => void>();
  private opening: ReturnType<typeof setTimeout> | null = null;
  /** The editor about to open. */
  private pending: TextEditorState | null = null;
  private keyCounter = 0;

  constructor(private readonly engine: DrawingEngine) {}

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    for (const l of [...this.listeners]) l();
  }

  get isOpen(): boolean {
    return this.state !== null;
  }

  /** Where the editor is open, or about to open; none when neither. */
  get position(): { x: number; y: number } | null {
    const s = this.state ?? this.pending;
    return s && { x: s.x, y: s.y };
  }

  /** Opens the editor at a double-click: on a text record to edit it, elsewhere with the text tool. */
  openAt(p: { x: number; y: number }): boolean {
    const hit = this.engine.findActionAt(p);
    if (hit && hit.action.tool === "text") {
      this.commit(false);
      const record = hit.action;
      this.engine.removeAction(hit.index);
      // Its selection frame goes with it.
      this.engine.repaintNow();
      // The text's outline, or none, becomes the tool's outline.
      const outline = normalizeTextOutline(record.textOutline);
      this.outline = outline;
      this.engine.setTool("text");
      this.openLater({
        x: record.points[0].x,
        y: record.points[0].y,
        color: record.color,
        fontSize: record.fontSize ?? DEFAULT_FONT_SIZE,
        rotation: record.rotation ?? 0,
        stretchX: record.stretchX ?? 1,
        boxWidth: record.textWidth ?? 0,
        initialText: record.text ?? "",
        outline,
        editing: record,
        key: 0,
      });
      return true;
    }
    if (this.engine.tool !== "text") return false;
    this.commit(false);
    const s = this.engine.getState();
    this.openLater({
      x: p.x,
      y: p.y,
      color: s.currentColor,
      fontSize: textSizeForWidth(s.lineWidths.text),
      rotation: 0,
      stretchX: 1,
      boxWidth: 0,
      initialText: "",
      outline: this.outline,
      editing: null,
      key: 0,
    });
    return true;
  }

  // The editor opens on the next tick, after the double-click's own events are through.
  private openLater(state: TextEditorState): void {
    if (this.opening !== null) clearTimeout(this.opening);
    this.pending = state;
    this.opening = setTimeout(() => this.openNow(), 0);
  }

  private openNow(): void {
    const state = this.pending;
    if (this.opening !== null) clearTimeout(this.opening);
    this.opening = null;
    this.pending = null;
    if (!state) return;
    this.state = { ...state, key: ++this.keyCounter };
    this.changed();
  }

  /**
   * A key typed after the double-click that reached the page, not the editor: the editor was
   * still opening or had not taken the keyboard yet. It goes into the box all the same, in order.
   */
  type(key: TypedKey): void {
    if (this.state && this.typeIntoEditor) {
      this.typeIntoEditor(key);
      return;
    }
    const s = this.pending ?? this.state;
    if (!s) return;
    // Not mounted yet: the editor opens with it, its caret at the end.
    const initialText = key === "Backspace" ? [...s.initialText].slice(0, -1).join("") : s.initialText + key;
    if (s === this.pending) this.pending = { ...s, initialText };
    else {
      this.state = { ...s, initialText };
      this.changed();
    }
  }

  /** The toolbar changed the outline: an open editor takes it too. */
  setOutline(outline: TextOutline): void {
    this.outline = outline;
    if (this.state) {
      this.state = { ...this.state, outline };
      this.changed();
    }
  }

  setFontSize(size: number): void {
    if (!this.state) return;
    this.state = { ...this.state, fontSize: size };
    this.changed();
  }

  /** Commits (or, with `cancel`, cancels) the open editor. */
  /** Esc keeps what was typed: a text is committed; an empty editor closes as a cancel would. */
  finishWithEscape(): void {
    if (this.pending) this.openNow();
    const s = this.state;
    if (!s) return;
    const text = this.content?.()?.text ?? s.initialText;
    this.commit(text.trim().length === 0);
  }

  commit(cancel: boolean): void {
    // An editor still opening ends as an open one would.
    if (this.pending) this.openNow();
    const s = this.state;
    if (!s) return;
    const content = this.content?.() ?? { text: s.initialText, fontSize: s.fontSize };
    if (cancel) {
      const r = s.editing;
      if (r) {
        addTextAction(this.engine, {
          text: r.text ?? "",
          x: r.points[0].x,
          y: r.points[0].y,
          fontSize: r.fontSize ?? DEFAULT_FONT_SIZE,
          color: r.color,
          outline: r.textOutline,
          rotation: r.rotation,
          stretch: r.stretchX,
        });
      }
    } else if (content.text.trim().length > 0) {
      addTextAction(this.engine, {
        text: content.text,
        x: s.x,
        y: s.y,
        fontSize: content.fontSize,
        color: s.color,
        outline: s.outline,
        rotation: s.rotation,
        stretch: s.stretchX,
      });
    }
    this.close();
  }

  /** Closes the editor without adding anything. */
  close(): void {
    if (this.opening !== null) clearTimeout(this.opening);
    this.opening = null;
    this.pending = null;
    this.rightClicks.reset();
    if (this.state === null) return;
    this.state = null;
    this.changed();
  }
}
