import { useEffect, useState } from "preact/hooks";
import { invoke } from "../../bridge";
import { answerOr } from "../../page/failures";
import { useI18n } from "../../i18n";
import { capDescription, DESCRIPTION_LIMIT, reportDescription } from "../../settings/diagnosticsReport";
import { SUPPORT_PAGE } from "../../settings/links";
import { Message } from "./controls";

const MESSAGE_MS = 5000;

type Note = { type: "success" | "warn" | "error"; text: string } | null;

export function DiagnosticsTab() {
  const { t } = useI18n();
  const [description, setDescription] = useState("");
  const [path, setPath] = useState<string | null>(null);
  const [exporting, setExporting] = useState(false);
  const [reporting, setReporting] = useState(false);
  const [revealing, setRevealing] = useState(false);
  const [message, setMessage] = useState<Note>(null);

  // Each message replaces the last one; leaving the tab cancels the timer.
  useEffect(() => {
    if (!message) return;
    const timer = setTimeout(() => setMessage(null), MESSAGE_MS);
    return () => clearTimeout(timer);
  }, [message]);

  async function report(): Promise<void> {
    setReporting(true);
    try {
      await invoke("open_url", { url: SUPPORT_PAGE });
      setMessage({ type: "success", text: t("diagnostics.supportOpened") });
    } catch (error) {
      console.error("Open support page failed:", error);
      setMessage({ type: "error", text: t("diagnostics.supportFailed") });
    } finally {
      setReporting(false);
    }
  }

  async function exportReport(): Promise<void> {
    setExporting(true);
    try {
      const summary = await answerOr(invoke<{ sinceLaunch?: number } | null>("get_diagnostics_summary"), null);
      const empty = summary?.sinceLaunch === 0;
      const saved = await invoke<string | null>("export_diagnostics", { description: reportDescription(description) });
      if (saved) {
        setPath(saved);
        setMessage(
          empty
            ? { type: "warn", text: t("diagnostics.exportSuccessEmpty", { path: saved }) }
            : { type: "success", text: t("diagnostics.exportSuccess", { path: saved }) },
        );
      } else if (empty) {
        setMessage({ type: "warn", text: t("diagnostics.emptyEventsHint") });
      }
    } catch (error) {
      console.error("Export diagnostics failed:", error);
      setMessage({ type: "error", text: t("diagnostics.exportFailed") });
    } finally {
      setExporting(false);
    }
  }

  async function reveal(): Promise<void> {
    if (!path) return;
    setRevealing(true);
    try {
      await invoke("reveal_diagnostics_file", { path });
    } catch (error) {
      console.error("Reveal diagnostics file failed:", error);
      setMessage({ type: "error", text: t("diagnostics.revealFailed") });
    } finally {
      setRevealing(false);
    }
  }

  return (
    <section class="settings-tab diagnostics-tab" data-tab-panel="diagnostics">
      <h2>{t("diagnostics.title")}</h2>
      <p class="section-desc">{t("diagnostics.intro")}</p>
      <p class="section-desc">{t("diagnostics.privacyNotice")}</p>
      <label class="description">
        <span>{t("diagnostics.descriptionTitle")}</span>
        <textarea
          rows={4}
          maxLength={DESCRIPTION_LIMIT}
          data-field="description"
          placeholder={t("diagnostics.descriptionPlaceholder")}
          value={description}
          onInput={(e) => {
            const capped = capDescription((e.target as HTMLTextAreaElement).value);
            (e.target as HTMLTextAreaElement).value = capped;
            setDescription(capped);
          }}
        />
        <span class="counter" data-field="counter">
          {description.length}/{DESCRIPTION_LIMIT}
        </span>
      </label>
      <div class="actions">
        <button type="button" data-action="report" disabled={reporting} onClick={() => void report()}>
          {t(reporting ? "diagnostics.reporting" : "diagnostics.reportSupport")}
        </button>
        <button type="button" data-action="export" disabled={exporting || reporting} onClick={() => void exportReport()}>
          {t(exporting ? "diagnostics.exporting" : "diagnostics.export")}
        </button>
        {path && (
          <button type="button" data-action="reveal" disabled={revealing} onClick={() => void reveal()}>
            {t(revealing ? "diagnostics.revealing" : "diagnostics.revealFolder")}
          </button>
        )}
      </div>
      <Message message={message} />
    </section>
  );
}
