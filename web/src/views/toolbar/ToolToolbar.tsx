import type { CSSProperties } from "preact";
import { useRef } from "preact/hooks";
import { useI18n } from "../../i18n";
import { PALETTE_COLORS, colorLabelKey, contrastColor } from "../../drawing/tables/colors";
import { OUTLINE_WIDTH_CHOICES, normalizeTextOutline, resolvedOutlineColor, type TextOutline } from "../../drawing/tables/textOutline";
import { PALETTE_TOOLS, toolKey, toolLabelKey } from "../../drawing/tables/tools";
import { WIDTH_PRESETS, nearestPresetPosition, widthLabelKey } from "../../drawing/tables/widths";
import type { ToolbarAction } from "../../toolbar/overlayBridge";
import type { ToolbarViewState } from "../../toolbar/toolbarView";
import { Icon, type IconName } from "../icons/Icon";

export interface ToolToolbarProps {
  state: ToolbarViewState;
  onAction: (action: ToolbarAction) => void;
  onToggleClickThrough: () => void;
  onToggleExpanded: () => void;
  onGripDown: (e: PointerEvent) => void;
  surfaceRef: { current: HTMLDivElement | null };
}

const DOUBLE_CLICK_MS = 400;

const buttonStyle = (pressed: boolean, disabled = false): CSSProperties => ({
  width: "28px",
  height: "28px",
  borderRadius: "9px",
  border: "none",
  padding: 0,
  fontSize: "11px",
  cursor: disabled ? "default" : "pointer",
  opacity: disabled ? 0.32 : 1,
  background: pressed ? "#2563eb" : "rgba(255,255,255,0.08)",
  color: pressed ? "#fff" : "#e5e7eb",
});

/** The floating panel: actions, tools, colours, widths and the text outline. */
export default function ToolToolbar({ state, onAction, onToggleClickThrough, onToggleExpanded, onGripDown, surfaceRef }: ToolToolbarProps) {
  const { t } = useI18n();
  const lastSelectClick = useRef(0);
  const tip = (label: string, shortcut?: string) => (shortcut ? t("toolbar.shortcutTooltip", { label, shortcut }) : label);
  const wb = state.whiteboardMode;

  const action = (
    name: string,
    label: string,
    pressed: boolean,
    run: () => void,
    { disabled = false, shortcut, icon }: { disabled?: boolean; shortcut?: string; icon: IconName },
  ) => (
    <button
      type="button"
      data-action={name}
      title={tip(label, shortcut)}
      aria-label={label}
      aria-pressed={pressed}
      disabled={disabled}
      style={{ ...buttonStyle(pressed, disabled), display: "inline-flex", alignItems: "center", justifyContent: "center" }}
      onClick={() => !disabled && run()}
    >
      <Icon name={icon} size={16} />
    </button>
  );

  const selectClicked = () => {
    const now = Date.now();
    if (now - lastSelectClick.current <= DOUBLE_CLICK_MS) {
      lastSelectClick.current = 0;
      onAction({ type: "selectAll" });
      return;
    }
    lastSelectClick.current = now;
    onAction({ type: "selectTool", tool: "select" });
  };

  const outline = state.textOutline;
  const changeOutline = (change: Partial<TextOutline>) =>
    onAction({ type: "updateTextOutline", textOutline: normalizeTextOutline({ ...outline, ...change }) });
  const widthPosition = nearestPresetPosition(state.lineWidth);

  return (
    <div
      ref={surfaceRef}
      data-panel="toolbar"
      style={{
        width: "320px",
        boxSizing: "border-box",
        padding: "6px 8px 8px",
        borderRadius: "14px",
        background: "rgba(24,24,27,0.94)",
        color: "#e5e7eb",
        font: "12px system-ui, sans-serif",
        userSelect: "none",
      }}
    >
      <div data-grip onPointerDown={(e) => onGripDown(e as unknown as PointerEvent)} style={{ height: "10px", cursor: "grab" }}>
        <div style={{ width: "36px", height: "4px", margin: "2px auto", borderRadius: "2px", background: "#52525b" }} />
      </div>
      <div style={{ display: "flex", flexWrap: "wrap", gap: "3px" }}>
        {action("drawing", t("toolbar.drawingMode"), !state.penetrationMode, () => state.penetrationMode && onToggleClickThrough(), {
          disabled: wb,
          shortcut: "X",
          icon: "drawing",
        })}
        {action("penetration", t("toolbar.penetrationMode"), state.penetrationMode, () => !state.penetrationMode && onToggleClickThrough(), {
          disabled: wb,
          shortcut: "X",
          icon: "clickThrough",
        })}
        {action("select", t("tools.select"), state.currentTool === "select", selectClicked, { shortcut: "V", icon: "select" })}
        {action("undo", t("toolbar.undo"), false, () => onAction({ type: "undo" }), { disabled: !state.canUndo, shortcut: "Ctrl+Z", icon: "undo" })}
        {action("redo", t("toolbar.redo"), false, () => onAction({ type: "redo" }), {
          disabled: !state.canRedo,
          shortcut: "Ctrl+Shift+Z",
          icon: "redo",
        })}
        {action("clear", t("toolbar.clear"), false, () => onAction({ type: "clearAll" }), {
          disabled: !state.canClear,
          shortcut: state.clearShortcut || undefined,
          icon: "clear",
        })}
        {action("whiteboard", wb ? t("toolbar.exitWhiteboard") : t("toolbar.whiteboard"), wb, () => onAction({ type: "toggleWhiteboard" }), {
          shortcut: "W",
          icon: "whiteboard",
        })}
        {action("copy", t("toolbar.copy"), false, () => onAction({ type: "copy" }), { shortcut: "Ctrl+C", icon: "copy" })}
        {action("follow", t("toolbar.follow"), false, () => onAction({ type: "toggleFollow" }), { icon: "follow" })}
        {action("pages", t("toolbar.pages"), false, () => onAction({ type: "togglePages" }), { icon: "pages" })}
        {action("pin", state.pinned ? t("toolbar.unpin") : t("toolbar.pin"), state.pinned, () => onAction({ type: "togglePin" }), {
          icon: state.pinned ? "unpin" : "pin",
        })}
        {action("exit", t("toolbar.exit"), false, () => onAction({ type: "exitDrawing" }), { shortcut: "Esc", icon: "close" })}
      </div>

      {state.expanded && (
        <div style={{ marginTop: "6px" }}>
          {t("panel.tools")} <span style={{ opacity: 0.6 }}>{t("panel.toolsHint")}</span>
        </div>
      )}
      <div style={{ display: "grid", gridTemplateColumns: state.expanded ? "repeat(5, 1fr)" : "repeat(10, 1fr)", gap: "3px", marginTop: "6px" }}>
        {PALETTE_TOOLS.map((tool) => (
          <button
            type="button"
            key={tool}
            data-tool={tool}
            aria-pressed={state.currentTool === tool}
            title={tip(t(toolLabelKey(tool)), toolKey(tool))}
            style={{
              ...buttonStyle(state.currentTool === tool),
              width: "100%",
              height: state.expanded ? "40px" : "28px",
              position: "relative",
              display: "flex",
              flexDirection: "column",
              alignItems: "center",
              justifyContent: "center",
              gap: "2px",
            }}
            onClick={() => onAction({ type: "selectTool", tool })}
          >
            <Icon name={tool} size={16} />
            {state.expanded && <span style={{ fontSize: "10px" }}>{t(toolLabelKey(tool))}</span>}
            {state.expanded && <span style={{ position: "absolute", right: "3px", top: "2px", fontSize: "9px", opacity: 0.6 }}>{toolKey(tool)}</span>}
          </button>
        ))}
      </div>

      {state.expanded && (
        <div style={{ marginTop: "6px" }}>
          {t("panel.colors")} <span style={{ opacity: 0.6 }}>{t("panel.colorSwitch")}</span>
        </div>
      )}
      <div style={{ display: "flex", alignItems: "center", gap: "6px", marginTop: "6px" }}>
        {PALETTE_COLORS.map((color) => {
          const current = color.toUpperCase() === state.currentColor.toUpperCase();
          return (
            <button
              type="button"
              key={color}
              data-color={color}
              aria-pressed={current}
              title={t(colorLabelKey(color))}
              style={{
                width: current ? "24px" : "20px",
                height: current ? "24px" : "20px",
                borderRadius: "50%",
                border: "1px solid rgba(255,255,255,0.3)",
                background: color,
                color: contrastColor(color),
                padding: 0,
                cursor: "pointer",
                fontSize: "12px",
              }}
              onClick={() => onAction({ type: "selectColor", color })}
            >
              {current && state.expanded ? "✓" : ""}
            </button>
          );
        })}
        <input
          type="color"
          data-custom-color
          title={t("panel.customColor")}
          value={/^#[0-9a-f]{6}$/i.test(state.currentColor) ? state.currentColor : "#ffcc02"}
          style={{ width: "24px", height: "24px", padding: 0, border: "none", background: "none" }}
          onInput={(e) => onAction({ type: "selectColor", color: (e.currentTarget as HTMLInputElement).value.toUpperCase() })}
        />
      </div>

      {state.expanded && <div style={{ marginTop: "6px" }}>{t("panel.strokeWidth")}</div>}
      <div style={{ display: "flex", gap: "3px", marginTop: "6px" }}>
        {WIDTH_PRESETS.map((preset, position) => (
          <button
            type="button"
            key={preset.stored}
            data-width={preset.width}
            aria-pressed={position === widthPosition}
            title={t(widthLabelKey(position))}
            style={{ ...buttonStyle(position === widthPosition), flex: 1, display: "flex", alignItems: "center", justifyContent: "center" }}
            onClick={() => onAction({ type: "updateLineWidth", width: preset.width })}
          >
            <span style={{ width: "14px", height: `${preset.preview}px`, borderRadius: "4px", background: "currentColor" }} />
          </button>
        ))}
      </div>

      {state.expanded && state.currentTool === "text" && (
        <div data-outline style={{ marginTop: "6px" }}>
          <div style={{ display: "flex", justifyContent: "space-between", alignItems: "center", gap: "6px" }}>
            {t("panel.textOutline")}
            {/* The switch is as wide as its label in either language, on one line. */}
            <button
              type="button"
              data-outline-switch
              style={{ ...buttonStyle(outline.enabled), width: "auto", height: "24px", padding: "0 10px", whiteSpace: "nowrap", flexShrink: 0 }}
              onClick={() => changeOutline({ enabled: !outline.enabled })}
            >
              {outline.enabled ? t("panel.textOutlineDisable") : t("panel.textOutlineEnable")}
            </button>
          </div>
          <div style={{ display: "flex", gap: "4px", marginTop: "4px", alignItems: "center" }}>
            <button
              type="button"
              aria-pressed={outline.colorMode === "auto"}
              style={{ ...buttonStyle(outline.colorMode === "auto"), width: "auto", padding: "0 6px", whiteSpace: "nowrap" }}
              onClick={() => changeOutline({ colorMode: "auto" })}
            >
              {t("panel.textOutlineAuto")}
            </button>
            <input
              type="color"
              title={t("panel.textOutlineCustom")}
              value={/^#[0-9a-f]{6}$/i.test(outline.color) ? outline.color : "#ffffff"}
              onInput={(e) =>
                changeOutline({ enabled: true, colorMode: "fixed", color: (e.currentTarget as HTMLInputElement).value.toUpperCase() })
              }
            />
            {OUTLINE_WIDTH_CHOICES.map((choice) => (
              <button
                type="button"
                key={choice.width}
                aria-pressed={outline.enabled && outline.width === choice.width}
                title={t(choice.label)}
                style={{ ...buttonStyle(outline.enabled && outline.width === choice.width), flex: 1 }}
                onClick={() => changeOutline({ enabled: true, width: choice.width })}
              >
                <span
                  style={{
                    display: "inline-block",
                    width: "14px",
                    height: `${Math.max(1.5, 1.1 * choice.width)}px`,
                    background: resolvedOutlineColor(outline, state.currentColor),
                  }}
                />
              </button>
            ))}
          </div>
        </div>
      )}

      <button
        type="button"
        data-expand
        style={{ ...buttonStyle(false), width: "100%", height: "18px", marginTop: "6px" }}
        onClick={onToggleExpanded}
      >
        {state.expanded ? t("toolbar.less") : t("toolbar.more")}
      </button>
    </div>
  );
}
