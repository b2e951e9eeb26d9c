import { useEffect, useRef, useState } from "preact/hooks";
import { invoke, NATIVE_EVENTS } from "../../bridge";
import { answerOr } from "../../page/failures";
import { Subscriptions } from "../../page/subscriptions";
import { applyConfigLocale, useI18n } from "../../i18n";
import { reconcileAutostart } from "../../settings/autostart";
import { INITIAL_GENERAL, readGeneralState, type GeneralState } from "../../settings/generalSettings";
import { APP_VERSION } from "../../settings/links";
import { EMPTY_SHORTCUTS, readShortcuts, type ShortcutTexts } from "../../settings/shortcutRecorder";
import { isSettingsTab, SETTINGS_TABS, tabFromHash, type SettingsTab } from "../../settings/tabs";
import { updater } from "../../settings/useUpdater";
import { applyAppTheme, watchSystemTheme } from "../../theme/appTheme";
import { AboutTab } from "./AboutTab";
import { DiagnosticsTab } from "./DiagnosticsTab";
import { GeneralTab } from "./GeneralTab";
import { HelpTab } from "./HelpTab";
import { ShortcutsTab } from "./ShortcutsTab";
import { SnapshotsTab } from "./SnapshotsTab";
import "./settings.css";

type Config = { general?: Record<string, unknown>; shortcuts?: unknown } | null;

/** The settings window's page: a sidebar with the six tabs and the chosen tab beside it. */
export default function SettingsView() {
  const { t } = useI18n();
  const [tab, setTab] = useState<SettingsTab>(() => tabFromHash(window.location.hash));
  const [general, setGeneral] = useState<GeneralState>(INITIAL_GENERAL);
  const [storedSnapStep, setStoredSnapStep] = useState(INITIAL_GENERAL.angleSnapStep);
  const [shortcuts, setShortcuts] = useState<ShortcutTexts>(EMPTY_SHORTCUTS);
  const [autostart, setAutostart] = useState({ portable: true, supported: false });
  const themeRef = useRef(general.theme);
  themeRef.current = general.theme;

  useEffect(() => {
    const subs = new Subscriptions();
    const live = () => !subs.disposed;

    void (async () => {
      let config: Config = null;
      try {
        config = await invoke<Config>("get_config");
      } catch (error) {
        console.error("Failed to load settings:", error);
      }
      if (!live()) return;
      const state = readGeneralState(config?.general);
      setShortcuts(readShortcuts(config?.shortcuts));
      setGeneral(state);
      setStoredSnapStep(state.angleSnapStep);
      void applyAppTheme(state.theme);
      applyConfigLocale(typeof config?.general?.locale === "string" ? config.general.locale : null);
      const [portable, supported] = await Promise.all([
        answerOr(invoke<boolean>("is_portable"), true),
        answerOr(invoke<boolean>("supports_autostart"), false),
      ]);
      if (!live()) return;
      setAutostart({ portable, supported });
      const system = await reconcileAutostart(state.autoStart);
      if (live() && system !== null) setGeneral((current) => ({ ...current, autoStart: system }));
      // Loaded: look for an update without showing anything unless one is found.
      if (live()) void updater.checkForUpdate(true);
    })();

    subs.add(watchSystemTheme(() => themeRef.current, () => {}));
    void subs.listen<unknown>(NATIVE_EVENTS.switchTab, (tab) => {
      if (isSettingsTab(tab)) setTab(tab);
    });
    void subs.listen<Config>(NATIVE_EVENTS.configChanged, (config) => {
      const state = readGeneralState(config?.general);
      setGeneral(state);
      setStoredSnapStep(state.angleSnapStep);
      void applyAppTheme(state.theme);
    });
    return () => subs.dispose();
  }, []);

  return (
    <div class="settings-page" data-view="settings">
      <nav class="settings-sidebar">
        <div class="settings-brand">
          <img src="/icon.svg" alt="" width={28} height={28} />
          <span>Scorvel</span>
        </div>
        <ul class="settings-tabs" role="tablist">
          {SETTINGS_TABS.map((id) => (
            <li key={id}>
              <button
                type="button"
                role="tab"
                data-tab={id}
                aria-selected={tab === id}
                class={tab === id ? "active" : ""}
                onClick={() => setTab(id)}
              >
                {t(`settings.tabs.${id}`)}
              </button>
            </li>
          ))}
        </ul>
        <div class="settings-version">v{APP_VERSION}</div>
      </nav>
      <main class="settings-content" data-active-tab={tab}>
        {tab === "general" && (
          <GeneralTab
            state={general}
            setState={setGeneral}
            toggleShortcut={shortcuts.toggleDrawing}
            portable={autostart.portable}
            autostartSupported={autostart.supported}
            storedSnapStep={storedSnapStep}
          />
        )}
        {tab === "shortcuts" && <ShortcutsTab shortcuts={shortcuts} setShortcuts={setShortcuts} />}
        {tab === "snapshots" && <SnapshotsTab />}
        {tab === "help" && <HelpTab shortcuts={shortcuts} />}
        {tab === "diagnostics" && <DiagnosticsTab />}
        {tab === "about" && <AboutTab />}
      </main>
    </div>
  );
}
