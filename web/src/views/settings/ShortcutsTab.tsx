import { useEffect, useRef, useState } from "preact/hooks";
import { emit, invoke, PAGE_EVENTS } from "../../bridge";
import { ignoreFailure } from "../../page/failures";
import { useI18n } from "../../i18n";
import {
  DEFAULT_SHORTCUTS,
  readShortcuts,
  recordKey,
  SHORTCUT_KEYS,
  splitKeyCaps,
  type ShortcutKey,
  type ShortcutTexts,
} from "../../settings/shortcutRecorder";
import { KeyCaps, Message } from "./controls";

const MESSAGE_MS = 3000;

interface SaveAnswer {
  ok: boolean;
  failed: string[];
}

type Note = { type: "success" | "error"; text: string } | null;

export function ShortcutsTab(props: { shortcuts: ShortcutTexts; setShortcuts: (next: ShortcutTexts) => void }) {
  const { t } = useI18n();
  const [recording, setRecording] = useState<ShortcutKey | null>(null);
  const [recorded, setRecorded] = useState("");
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<Note>(null);
  const latest = useRef(props.shortcuts);
  latest.current = props.shortcuts;
  const recordingRef = useRef(recording);
  recordingRef.current = recording;

  // While a row listens, the program's global shortcuts are suspended: a combination it uses
  // reaches the recorder instead of starting its action. Any way recording ends brings them back.
  const listening = recording !== null;
  useEffect(() => {
    if (!listening) return;
    void ignoreFailure(emit(PAGE_EVENTS.shortcutRecorderListening, true));
    return () => void ignoreFailure(emit(PAGE_EVENTS.shortcutRecorderListening, false));
  }, [listening]);

  useEffect(() => {
    if (!message) return;
    const timer = setTimeout(() => setMessage(null), MESSAGE_MS);
    return () => clearTimeout(timer);
  }, [message]);

  async function save(next: ShortcutTexts): Promise<void> {
    setBusy(true);
    try {
      const answer = await invoke<SaveAnswer>("save_shortcuts", { shortcuts: next });
      const keys = (answer?.failed ?? []).join(", ");
      if (answer?.ok) {
        setMessage({ type: "success", text: keys ? t("settings.shortcutsSavedPartial", { keys }) : t("settings.shortcutsSaved") });
      } else {
        setMessage({ type: "error", text: t("settings.shortcutsConflict", { keys }) });
        try {
          const config = await invoke<{ shortcuts?: unknown }>("get_config");
          props.setShortcuts(readShortcuts(config?.shortcuts));
        } catch (error) {
          console.error("Failed to reload shortcuts:", error);
        }
      }
    } catch (error) {
      console.error("Failed to save shortcuts:", error);
      setMessage({ type: "error", text: t("settings.saveFailed") });
    } finally {
      setBusy(false);
    }
  }

  function finish(row: ShortcutKey, text: string): void {
    setRecording(null);
    setRecorded("");
    const next = { ...latest.current, [row]: text };
    props.setShortcuts(next);
    void save(next);
  }

  // Runs before any other key listener and swallows the key while a row is being recorded.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const row = recordingRef.current;
      if (!row) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      const result = recordKey(event);
      switch (result.kind) {
        case "cancel":
          setRecording(null);
          setRecorded("");
          return;
        case "clear":
          finish(row, "");
          return;
        case "pending":
          setRecorded(result.text);
          return;
        case "ignore":
          return;
        case "done":
          finish(row, result.text);
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  async function restoreDefaults(): Promise<void> {
    setBusy(true);
    try {
      const answer = await invoke<SaveAnswer>("save_shortcuts", { shortcuts: DEFAULT_SHORTCUTS });
      if (answer?.ok) {
        props.setShortcuts({ ...DEFAULT_SHORTCUTS });
        const keys = (answer.failed ?? []).join(", ");
        setMessage({ type: "success", text: keys ? t("settings.shortcutsSavedPartial", { keys }) : t("settings.restoredDefaults") });
      }
    } catch (error) {
      console.error("Failed to restore default shortcuts:", error);
    } finally {
      setBusy(false);
    }
  }

  return (
    <section class="settings-tab shortcuts-tab" data-tab-panel="shortcuts">
      <h2>
        {t("settings.shortcutsTitle")}
        <span class="info-tip" tabIndex={0} title={t("settings.comboRequirement", { mod: "Ctrl" })}>
          ⓘ
        </span>
      </h2>
      <div class="shortcut-rows">
        {SHORTCUT_KEYS.map((key) => {
          const active = recording === key;
          const text = props.shortcuts[key];
          return (
            <div class={`shortcut-row${active ? " recording" : ""}`} data-shortcut={key} key={key}>
              <span class="shortcut-label">{t(`settings.shortcutLabels.${key}`)}</span>
              <span class="shortcut-value">
                {active ? (
                  <span class="recording-text">{recorded || t("settings.pressComboHint")}</span>
                ) : text ? (
                  <KeyCaps groups={splitKeyCaps(text)} />
                ) : (
                  <span class="not-set">{t("settings.shortcutNotSet")}</span>
                )}
              </span>
              {active ? (
                <button type="button" data-action="cancel" onClick={() => setRecording(null)}>
                  {t("settings.cancel")}
                </button>
              ) : (
                <button
                  type="button"
                  data-action="edit"
                  disabled={busy}
                  onClick={() => {
                    setRecording(key);
                    setRecorded("");
                    setMessage(null);
                  }}
                >
                  {t("settings.edit")}
                </button>
              )}
            </div>
          );
        })}
      </div>
      <Message message={message} />
      <button type="button" data-action="restore-defaults" disabled={busy} onClick={() => void restoreDefaults()}>
        {t("settings.restoreDefaults")}
      </button>
    </section>
  );
}
