import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { contrastColor, effectiveTextOutline, rgbaText } from "../../drawing";
import { lineHeightFor } from "../../drawing/model/textLayout";
import { TEXT_FONT_FAMILY } from "../../drawing/render/paintText";
import { t } from "../../i18n";
import { textBoxTransform } from "../../overlay/text/textBoxGeometry";
import type { TextEditorState, TextEditing } from "../../overlay/text/textEditing";

const TEXT_BOX_MIN_SIZE = 8.6;
const TEXT_BOX_MAX_SIZE = 120;

function blockCaretSupported(): boolean {
  return typeof CSS !== "undefined" && typeof CSS.supports === "function" && CSS.supports("caret-shape", "block");
}

export interface TextBoxProps {
  state: TextEditorState;
  editing: TextEditing;
  onContextMenu(e: MouseEvent): void;
}

/** The in-place text editor, laid over the canvas exactly where its text will be painted. */
export function TextBox({ state, editing, onContextMenu }: TextBoxProps) {
  const ref = useRef<HTMLTextAreaElement>(null);
  const [text, setText] = useState(state.initialText);
  const [size, setSize] = useState({ width: 4, height: 0 });
  const fontSize = state.fontSize;
  const lineHeight = lineHeightFor(fontSize);
  const block = blockCaretSupported();

  useLayoutEffect(() => {
    editing.content = () => ({ text: ref.current?.value ?? text, fontSize: editing.state?.fontSize ?? fontSize });
    return () => {
      editing.content = null;
    };
  });

  // The text area keeps its own value (setting it again while typing would move the caret). It
  // takes the keyboard as it mounts, before the next key can come, and again on the next frame.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.value = state.initialText;
    el.focus();
    // A key that reached the page instead still lands at the caret, and the keyboard comes here.
    editing.typeIntoEditor = (key) => {
      const start = el.selectionStart;
      const end = el.selectionEnd;
      const from = key === "Backspace" && start === end ? Math.max(0, start - 1) : start;
      const inserted = key === "Backspace" ? "" : key;
      el.value = el.value.slice(0, from) + inserted + el.value.slice(end);
      el.setSelectionRange(from + inserted.length, from + inserted.length);
      el.focus();
      setText(el.value);
    };
    const frame = requestAnimationFrame(() => ref.current?.focus());
    return () => {
      cancelAnimationFrame(frame);
      editing.typeIntoEditor = null;
    };
  }, []);

  // The box grows with its content; its size is set here, not rendered, as it is measured here.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.style.width = "4px";
    el.style.height = "0px";
    const extra = block ? Math.ceil(fontSize) : 0;
    const width = Math.max(4, el.scrollWidth + 4) + extra;
    const height = Math.max(el.scrollHeight, lineHeight * Math.max(1, text.split("\n").length));
    el.style.width = `${width}px`;
    el.style.height = `${height}px`;
    setSize({ width, height });
  }, [text, fontSize]);

  const lines = Math.max(1, text.split("\n").length);
  const transform = textBoxTransform({
    x: state.x,
    y: state.y,
    fontSize,
    rotation: state.rotation,
    stretchX: state.stretchX,
    boxWidth: state.boxWidth,
    lineCount: lines,
  });
  const font = `${fontSize}px ${TEXT_FONT_FAMILY}`;
  const outline = effectiveTextOutline(state.outline, state.color);
  const halo = contrastColor(state.color) === "#000000" ? "rgba(255, 255, 255, 0.9)" : "rgba(0, 0, 0, 0.55)";
  const common = {
    position: "fixed",
    left: 0,
    top: 0,
    margin: 0,
    padding: "0 2px",
    border: "none",
    font,
    lineHeight: `${lineHeight}px`,
    whiteSpace: "pre",
    transformOrigin: "0 0",
    transform,
    boxSizing: "content-box",
  } as const;

  const onKeyDown = (e: KeyboardEvent) => {
    e.stopPropagation();
    if (e.key === "Escape") {
      e.preventDefault();
      editing.finishWithEscape();
    } else if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      editing.commit(false);
    }
  };
  const onWheel = (e: WheelEvent) => {
    e.preventDefault();
    e.stopPropagation();
    const step = e.deltaY < 0 ? 2 : e.deltaY > 0 ? -2 : 0;
    if (!step) return;
    editing.setFontSize(Math.min(TEXT_BOX_MAX_SIZE, Math.max(TEXT_BOX_MIN_SIZE, fontSize + step)));
  };

  return (
    <div data-text-box="true" style={{ position: "fixed", inset: 0, pointerEvents: "none", zIndex: 100005 }}>
      {outline && text.length > 0 && (
        <div
          aria-hidden="true"
          style={{ ...common, color: "transparent", WebkitTextStroke: `${outline.width}px ${outline.color}`, width: `${size.width}px` }}
        >
          {text}
        </div>
      )}
      {block && text.length === 0 && (
        <div aria-hidden="true" style={{ ...common, color: rgbaText(state.color, 0.8), textShadow: `0 0 3px ${halo}` }}>
          {t("textBox.placeholder")}
        </div>
      )}
      <style>{`textarea[data-text-input]::placeholder{color:${rgbaText(state.color, 0.8)};text-shadow:0 0 3px ${halo};}`}</style>
      <textarea
        ref={ref}
        data-text-input="true"
        spellcheck={false}
        placeholder={block ? undefined : t("textBox.placeholder")}
        onInput={(e) => setText((e.currentTarget as HTMLTextAreaElement).value)}
        onKeyDown={onKeyDown}
        onKeyUp={(e) => e.stopPropagation()}
        onWheel={onWheel}
        onContextMenu={(e) => {
          e.preventDefault();
          e.stopPropagation();
          onContextMenu(e);
        }}
        style={{
          ...common,
          pointerEvents: "auto",
          background: "transparent",
          outline: "none",
          resize: "none",
          overflow: "hidden",
          color: state.color,
          caretColor: state.color,
          caretShape: block ? "block" : undefined,
          maxWidth: "80vw",
        }}
      />
    </div>
  );
}
