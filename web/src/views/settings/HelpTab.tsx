import { useRef, useState } from "preact/hooks";
import { invoke } from "../../bridge";
import { TOOLS } from "../../drawing/tables/tools";
import { useI18n } from "../../i18n";
import { ONLINE_HELP_PAGE } from "../../settings/links";
import { splitKeyCaps, type ShortcutKey, type ShortcutTexts } from "../../settings/shortcutRecorder";
import { KeyCaps } from "./controls";

type Keys =
  | { keys: string }
  | { mod: string; word: "scrollWheel" | "dragAction" | "mouseRightClick" | null; key?: string }
  | { desc: string }
  | { shortcut: ShortcutKey };
interface HelpRow {
  label: string;
  what: Keys;
  tip?: string | null; // text key; undefined: help.tips.<label>; null: none
  tool?: boolean;
}

const keys = (text: string): Keys => ({ keys: text });
const word = (w: "scrollWheel" | "dragAction" | "mouseRightClick", mod = ""): Keys => ({ mod, word: w });
const combo = (mod: string, key: string): Keys => ({ mod, word: null, key });
const desc = (key: string): Keys => ({ desc: key });
/** A global shortcut: shown as the configuration has it. */
const shortcut = (key: ShortcutKey): Keys => ({ shortcut: key });

const CARDS: { title: string; rows: HelpRow[] }[] = [
  {
    title: "globalShortcuts",
    rows: [
      { label: "toggleAnnotation", what: shortcut("toggleDrawing") },
      { label: "clearAll", what: shortcut("clearDrawing") },
      { label: "togglePenetration", what: shortcut("togglePenetration") },
      { label: "screenshot", what: shortcut("screenshot") },
      { label: "pin", what: shortcut("pinFromClipboard") },
    ],
  },
  {
    title: "pinWindow",
    rows: [
      // The keys act on the pin that has the keyboard: the one last clicked, not the one under the pointer.
      { label: "pinKeys", what: desc("pinKeysHint") },
      { label: "pinZoom", what: word("scrollWheel") },
      { label: "pinOpacity", what: word("scrollWheel", "Ctrl") },
      { label: "pinLock", what: keys("L") },
      { label: "pinGlow", what: keys("G") },
      { label: "pinReset", what: combo("Ctrl", "0") },
      { label: "pinCopy", what: combo("Ctrl", "C") },
      { label: "pinClose", what: keys("Esc") },
    ],
  },
  {
    title: "inSessionShortcuts",
    rows: [
      { label: "togglePenetrationLocal", what: keys("X") },
      { label: "settingsPanel", what: keys("Space") },
      { label: "copy", what: combo("Ctrl", "C") },
      { label: "paste", what: combo("Ctrl", "V") },
      { label: "undo", what: combo("Ctrl", "Z"), tip: null },
      { label: "redo", what: combo("Ctrl+Shift", "Z"), tip: null },
      { label: "strokeWidth", what: word("scrollWheel", "Ctrl") },
      { label: "deleteSelection", what: keys("Delete / Backspace") },
      { label: "nudge", what: keys("↑↓←→") },
      { label: "nudgeLarge", what: combo("Shift", "↑↓←→") },
      { label: "exitDrawing", what: keys("Esc") },
    ],
  },
  {
    title: "toolSwitch",
    rows: TOOLS.map(({ id, key }) => ({ label: id, what: keys(key), tool: true })),
  },
  {
    title: "colorSection",
    rows: [
      { label: "prevColor", what: keys("Q") },
      { label: "nextColor", what: keys("E") },
      { label: "toggleDash", what: keys("D") },
      { label: "reverseDash", what: keys("Shift+D") },
      { label: "rightClickErase", what: word("mouseRightClick") },
    ],
  },
  {
    title: "whiteboardMode",
    rows: [
      { label: "toggleWhiteboard", what: keys("W") },
      { label: "exitWhiteboard", what: keys("Esc") },
    ],
  },
  {
    title: "modifierDraw",
    rows: [
      { label: "straightLine", what: word("dragAction", "Alt") },
      { label: "rectDraw", what: word("dragAction", "Ctrl") },
      { label: "square", what: word("dragAction", "Ctrl+Alt") },
      { label: "ellipseDraw", what: word("dragAction", "Shift") },
      { label: "circle", what: word("dragAction", "Shift+Alt") },
      { label: "arrowDraw", what: word("dragAction", "Ctrl+Shift") },
      { label: "penToLine", what: desc("holdStill") },
    ],
  },
  {
    title: "dragAndText",
    rows: [
      { label: "dragElement", what: desc("dragHint") },
      { label: "selectBatch", what: desc("selectHint") },
      { label: "editText", what: desc("editTextHint") },
      { label: "confirmText", what: desc("confirmTextHint") },
    ],
  },
];

const TOOLTIP_GAP = 6;
const TOOLTIP_MARGIN = 12;

/** A label that shows its tip, or its full text when cut off, in a tooltip below it on hover. */
function HelpTruncateLabel(props: { text: string; tip?: string }) {
  const ref = useRef<HTMLSpanElement>(null);
  const [tooltip, setTooltip] = useState<{ left: number; top: number; width: number; text: string } | null>(null);
  function show(): void {
    const el = ref.current;
    if (!el) return;
    const cut = el.scrollWidth > el.clientWidth;
    if (!props.tip && !cut) return;
    const box = el.getBoundingClientRect();
    const width = Math.min(320, window.innerWidth - 2 * TOOLTIP_MARGIN);
    const left = Math.max(TOOLTIP_MARGIN, Math.min(box.left, window.innerWidth - TOOLTIP_MARGIN - width));
    setTooltip({ left, top: box.bottom + TOOLTIP_GAP, width, text: props.tip ?? props.text });
  }
  return (
    <span class="help-label" ref={ref} onMouseEnter={show} onMouseLeave={() => setTooltip(null)}>
      {props.text}
      {tooltip && (
        <span class="help-tooltip" role="tooltip" style={{ left: `${tooltip.left}px`, top: `${tooltip.top}px`, maxWidth: `${tooltip.width}px` }}>
          {tooltip.text}
        </span>
      )}
    </span>
  );
}

/** The help tab; the global shortcuts are the configured ones (`shortcuts`). */
export function HelpTab(props: { shortcuts: ShortcutTexts }) {
  const { t } = useI18n();
  // Without a browser nothing would show that the click did anything: the page says so.
  const [helpFailed, setHelpFailed] = useState(false);
  const openHelp = () => {
    setHelpFailed(false);
    invoke("open_url", { url: ONLINE_HELP_PAGE }).catch((error) => {
      console.error("Failed to open online help:", error);
      setHelpFailed(true);
    });
  };
  const keyText = (what: Keys): string | null => {
    if ("keys" in what) return what.keys;
    if ("shortcut" in what) return props.shortcuts[what.shortcut];
    if ("desc" in what) return null;
    const tail = what.word ? t(`help.${what.word}`) : what.key ?? "";
    return what.mod ? `${what.mod}+${tail}` : tail;
  };
  return (
    <section class="settings-tab help-tab" data-tab-panel="help">
      <h2>
        {t("help.basicUsage")}
        <button
          type="button"
          data-action="open-online-help"
          onClick={openHelp}
        >
          {t("help.openOnline")}
        </button>
      </h2>
      {helpFailed && (
        <p class="settings-message" data-type="error" role="alert" data-message="online-help-failed">
          {t("help.openOnlineFailed", { url: ONLINE_HELP_PAGE })}
        </p>
      )}
      <div class="help-card intro">{t("help.basicDesc")}</div>
      {CARDS.map((card) => (
        <div class="help-card" data-card={card.title} key={card.title}>
          <h3>{t(`help.${card.title}`)}</h3>
          {card.rows.map((row) => {
            const label = row.tool ? t(`tools.${row.label}`) : t(`help.${row.label}`);
            const tip = row.tool ? t(`toolDesc.${row.label}`) : row.tip === null ? undefined : t(`help.tips.${row.label}`);
            const text = keyText(row.what);
            return (
              <div class="help-row" key={row.label} data-row={row.label}>
                <HelpTruncateLabel text={label} tip={tip && !tip.startsWith("help.tips.") ? tip : undefined} />
                {text === "" ? (
                  <span class="help-desc">{t("settings.shortcutNotSet")}</span>
                ) : text !== null ? (
                  <KeyCaps groups={splitKeyCaps(text)} />
                ) : (
                  <span class="help-desc">{t(`help.${(row.what as { desc: string }).desc}`)}</span>
                )}
              </div>
            );
          })}
        </div>
      ))}
    </section>
  );
}
