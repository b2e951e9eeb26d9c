import { useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../../bridge";
import { DEFAULT_ENTRY_MODES, DRAG_MODES, ERASER_MODES, LASER_MODES, WHITEBOARD_BACKGROUNDS } from "../../config/settingsValues";
import { availableLocales, useI18n, type Locale } from "../../i18n";
import { autostartFacility } from "../../settings/autostart";
import { clampSnapStep, saveGeneral, type GeneralState } from "../../settings/generalSettings";
import { applyAppTheme } from "../../theme/appTheme";
import { SettingRow, Segments, Switch } from "./controls";

const THEMES = ["dark", "light", "system"] as const;
const LANGUAGE_NAMES: Record<string, string> = { en: "English", "zh-CN": "简体中文" };
const AUTOSTART_MESSAGE_MS = 5000;

type Key = keyof GeneralState;

const FAILURE_TEXTS: Partial<Record<Key, string>> = {
  theme: "Failed to save theme:",
  dragMode: "Failed to save drag mode:",
  eraserMode: "Failed to save eraser mode:",
  laserMode: "Failed to save laser mode:",
  autoRevertToPen: "Failed to save auto-revert-to-pen setting:",
  inkTaper: "Failed to save ink taper setting:",
  defaultEntryMode: "Failed to save default entry mode:",
  whiteboardBackground: "Failed to save whiteboard background:",
  preserveDrawings: "Failed to save preserve drawings setting:",
  whiteboardPreserveDrawings: "Failed to save whiteboard preserve drawings setting:",
  angleSnapStep: "Failed to save snap step setting:",
};

export interface GeneralTabProps {
  state: GeneralState;
  setState: (update: (current: GeneralState) => GeneralState) => void;
  toggleShortcut: string;
  portable: boolean;
  autostartSupported: boolean;
  /** The snap step as the configuration holds it (the shown one may be mid-edit). */
  storedSnapStep: number;
}

export function GeneralTab({ state, setState, toggleShortcut, portable, autostartSupported, storedSnapStep }: GeneralTabProps) {
  const { t, locale, setLocale } = useI18n();
  const [snapField, setSnapField] = useState(String(state.angleSnapStep));
  const storedSnap = useRef(state.angleSnapStep);
  const [toggling, setToggling] = useState(false);
  const [autostartError, setAutostartError] = useState<string | null>(null);
  const [languageOpen, setLanguageOpen] = useState(false);
  const languageRef = useRef<HTMLDivElement>(null);

  // A value that arrives from the configuration is the stored one.
  useEffect(() => {
    storedSnap.current = storedSnapStep;
    setSnapField(String(storedSnapStep));
  }, [storedSnapStep]);

  useEffect(() => {
    if (!languageOpen) return;
    const close = (event: MouseEvent) => {
      if (!languageRef.current?.contains(event.target as Node)) setLanguageOpen(false);
    };
    document.addEventListener("mousedown", close);
    return () => document.removeEventListener("mousedown", close);
  }, [languageOpen]);

  useEffect(() => {
    if (!autostartError) return;
    const timer = setTimeout(() => setAutostartError(null), AUTOSTART_MESSAGE_MS);
    return () => clearTimeout(timer);
  }, [autostartError]);

  /** Shows the value at once and saves that one key (plus `extra`); failures go to the console. */
  function choose<K extends Key>(key: K, value: GeneralState[K], extra: Record<string, unknown> = {}): void {
    if (state[key] === value) return;
    setState((current) => ({ ...current, [key]: value }));
    saveGeneral({ [key]: value, ...extra }).catch((error) => console.error(FAILURE_TEXTS[key], error));
  }

  function chooseTheme(theme: GeneralState["theme"]): void {
    if (theme === state.theme) return;
    void applyAppTheme(theme);
    choose("theme", theme);
  }

  function chooseLanguage(code: Locale): void {
    setLanguageOpen(false);
    if (code === locale.value) return;
    try {
      setLocale(code);
    } catch (error) {
      console.error("Failed to save locale:", error);
    }
    invoke("save_locale", { locale: code }).catch((error) => console.error("Failed to save locale:", error));
  }

  async function toggleAutostart(): Promise<void> {
    if (portable || toggling) return;
    const next = !state.autoStart;
    setToggling(true);
    try {
      if (next) await autostartFacility.enable();
      else await autostartFacility.disable();
      setState((current) => ({ ...current, autoStart: next }));
      await saveGeneral({ autoStart: next });
    } catch (error) {
      console.error("Failed to toggle auto start:", error);
      setAutostartError(t(next ? "settings.autoStartFailedEnable" : "settings.autoStartFailedDisable"));
    } finally {
      setToggling(false);
    }
  }

  function showSnap(text: string): void {
    const clamped = clampSnapStep(text);
    if (clamped === null) {
      setSnapField(text);
      return;
    }
    setSnapField(String(clamped));
    setState((current) => ({ ...current, angleSnapStep: clamped }));
  }

  function commitSnap(text: string): void {
    const clamped = clampSnapStep(text);
    if (clamped === null) {
      setSnapField(String(storedSnap.current));
      setState((current) => ({ ...current, angleSnapStep: storedSnap.current }));
      return;
    }
    setSnapField(String(clamped));
    if (clamped === storedSnap.current) return;
    storedSnap.current = clamped;
    setState((current) => ({ ...current, angleSnapStep: clamped }));
    saveGeneral({ angleSnapStep: clamped }).catch((error) => console.error(FAILURE_TEXTS.angleSnapStep, error));
  }

  const modKey = "Ctrl";
  const dragDesc = { off: "dragModeDescOff", hover: "dragModeDescHover", modifier: "dragModeDescModifier" }[
    state.dragMode as "off" | "hover" | "modifier"
  ];

  return (
    <section class="settings-tab general-tab" data-tab-panel="general">
      <h2>{t("settings.generalTitle")}</h2>

      <SettingRow title={t("settings.language")} desc={t("settings.languageDesc")}>
        <div class="dropdown" ref={languageRef}>
          <button type="button" data-setting="language" onClick={() => setLanguageOpen(!languageOpen)}>
            {LANGUAGE_NAMES[locale.value] ?? locale.value}
          </button>
          {languageOpen && (
            <ul class="dropdown-menu" role="listbox">
              {availableLocales.map((code) => (
                <li key={code}>
                  <button type="button" role="option" data-locale={code} aria-selected={code === locale.value} onClick={() => chooseLanguage(code)}>
                    {code === locale.value ? "✓ " : ""}
                    {LANGUAGE_NAMES[code] ?? code}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      </SettingRow>

      <SettingRow title={t("settings.theme")}>
        <Segments
          name="theme"
          value={state.theme}
          options={THEMES}
          label={(o) => t({ dark: "settings.themeDark", light: "settings.themeLight", system: "settings.themeSystem" }[o])}
          onChoose={chooseTheme}
        />
      </SettingRow>

      {autostartSupported && (
        <SettingRow
          title={t("settings.autoStart")}
          desc={t("settings.autoStartDesc")}
          below={autostartError && <div class="setting-error" role="alert">{autostartError}</div>}
        >
          <Switch name="autoStart" checked={state.autoStart} busy={toggling} onToggle={() => void toggleAutostart()} />
        </SettingRow>
      )}

      <SettingRow title={t("settings.dragMode")} desc={dragDesc ? t(`settings.${dragDesc}`, { modKey }) : undefined}>
        <Segments
          name="dragMode"
          value={state.dragMode}
          options={DRAG_MODES}
          label={(o) => t({ off: "settings.dragModeOff", hover: "settings.dragModeHover", modifier: "settings.dragModeModifier" }[o], { modKey })}
          onChoose={(o) => choose("dragMode", o)}
        />
      </SettingRow>

      <SettingRow title={t("settings.angleSnapStep")} desc={t("settings.angleSnapStepDesc")}>
        <div class="snap-step">
          <input
            type="range"
            min={1}
            max={90}
            step={1}
            data-setting="angleSnapStepSlider"
            value={state.angleSnapStep}
            onInput={(e) => showSnap((e.target as HTMLInputElement).value)}
            onChange={(e) => commitSnap((e.target as HTMLInputElement).value)}
          />
          <input
            type="text"
            inputMode="numeric"
            data-setting="angleSnapStep"
            value={snapField}
            onInput={(e) => showSnap((e.target as HTMLInputElement).value)}
            onBlur={(e) => commitSnap((e.target as HTMLInputElement).value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") commitSnap((e.target as HTMLInputElement).value);
            }}
          />
          <span>°</span>
        </div>
      </SettingRow>

      <SettingRow title={t("settings.eraserMode")} desc={t("settings.eraserModeDesc")}>
        <Segments
          name="eraserMode"
          value={state.eraserMode}
          options={ERASER_MODES}
          label={(o) => t(o === "stroke" ? "settings.eraserModeStroke" : "settings.eraserModeObject")}
          onChoose={(o) => choose("eraserMode", o)}
        />
      </SettingRow>

      <SettingRow
        title={t("settings.laserMode")}
        desc={t(state.laserMode === "writing" ? "settings.laserModeDescWriting" : "settings.laserModeDescTrail")}
      >
        <Segments
          name="laserMode"
          value={state.laserMode}
          options={LASER_MODES}
          label={(o) => t(o === "trail" ? "settings.laserModeTrail" : "settings.laserModeWriting")}
          onChoose={(o) => choose("laserMode", o)}
        />
      </SettingRow>

      <SettingRow title={t("settings.autoRevertToPen")} desc={t("settings.autoRevertToPenDesc")}>
        <Switch name="autoRevertToPen" checked={state.autoRevertToPen} onToggle={() => choose("autoRevertToPen", !state.autoRevertToPen)} />
      </SettingRow>

      <SettingRow title={t("settings.inkTaper")} desc={t("settings.inkTaperDesc")}>
        <Switch name="inkTaper" checked={state.inkTaper} onToggle={() => choose("inkTaper", !state.inkTaper)} />
      </SettingRow>

      <h3>{t("settings.whiteboardSection")}</h3>
      <p class="section-desc">{t("settings.whiteboardSectionDesc")}</p>
      <SettingRow title={t("settings.defaultEntryMode")} desc={t("settings.defaultEntryModeDesc")}>
        <Segments
          name="defaultEntryMode"
          value={state.defaultEntryMode}
          options={DEFAULT_ENTRY_MODES}
          label={(o) => t(o === "screen" ? "settings.defaultEntryModeScreen" : "settings.defaultEntryModeWhiteboard")}
          onChoose={(o) => choose("defaultEntryMode", o)}
        />
      </SettingRow>
      <SettingRow title={t("settings.whiteboardBackground")} desc={t("settings.whiteboardBackgroundDesc")}>
        <Segments
          name="whiteboardBackground"
          value={state.whiteboardBackground}
          options={WHITEBOARD_BACKGROUNDS}
          label={(o) => t(o === "white" ? "settings.whiteboardBackgroundWhite" : "settings.whiteboardBackgroundBlack")}
          onChoose={(o) => choose("whiteboardBackground", o)}
        />
      </SettingRow>
      <SettingRow
        title={t("settings.preserveDrawings")}
        desc={t("settings.preserveDrawingsDesc")}
        below={
          <div class="setting-hint">
            {t("settings.preserveDrawingsHint", { toggle: toggleShortcut || t("settings.shortcutNotSet") })}
          </div>
        }
      >
        <Switch
          name="preserveDrawings"
          checked={state.preserveDrawings}
          onToggle={() => choose("preserveDrawings", !state.preserveDrawings, { angleSnapStep: state.angleSnapStep })}
        />
      </SettingRow>
      <SettingRow title={t("settings.whiteboardPreserveDrawings")} desc={t("settings.whiteboardPreserveDrawingsDesc")}>
        <Switch
          name="whiteboardPreserveDrawings"
          checked={state.whiteboardPreserveDrawings}
          onToggle={() =>
            choose("whiteboardPreserveDrawings", !state.whiteboardPreserveDrawings, { angleSnapStep: state.angleSnapStep })
          }
        />
      </SettingRow>
    </section>
  );
}
