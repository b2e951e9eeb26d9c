import { useEffect, useState } from "preact/hooks";
import { getVersion, invoke } from "../../bridge";
import { answerOr } from "../../page/failures";
import { useI18n } from "../../i18n";
import { CONTACT_EMAIL, PRODUCT_PAGE, SUPPORT_PAGE } from "../../settings/links";
import type { Updater } from "../../settings/updater";
import { updater as sharedUpdater, useUpdater } from "../../settings/useUpdater";

const COPIED_MS = 1600;

function openPage(url: string): void {
  invoke("open_url", { url }).catch((error) => console.error("Failed to open URL:", error));
}

/** The update block: a check button, the progress of an update, or the portable copy's hint. */
function UpdateBlock(props: { version: string | null; portable: boolean | null; updatedTo: string | null; onCheck: () => void; updater: Updater }) {
  const { t } = useI18n();
  const { status, newVersion, progress, errorMessage, updater } = useUpdater(props.updater);
  if (props.portable === null) return null;
  if (props.portable) return <p class="update-block" data-update="portable">{t("about.portableUpdateHint")}</p>;
  const showUpdated = props.updatedTo && !["available", "downloading", "installing"].includes(status);
  return (
    <div class="update-block" data-update={status}>
      {showUpdated && <p class="update-note" data-update-note>{t("about.updatedTo", { version: props.updatedTo! })}</p>}
      {status === "idle" && (
        <button type="button" data-action="check-update" onClick={props.onCheck}>
          {t("about.checkUpdate")}
        </button>
      )}
      {status === "checking" && <span class="spinner-text">{t("about.checking")}</span>}
      {status === "available" && (
        <>
          <span>{t("about.updateAvailable", { version: newVersion })}</span>{" "}
          <button type="button" data-action="install-update" onClick={() => void updater.downloadAndInstall()}>
            {t("about.installAndRestart")}
          </button>
        </>
      )}
      {status === "downloading" && (
        <div class="update-progress">
          <span>{t("about.downloading", { progress })}</span>
          <div class="bar">
            <div class="fill" data-progress={progress} style={{ width: `${progress}%` }} />
          </div>
        </div>
      )}
      {status === "installing" && (
        <div>
          <span class="spinner-text">{t("about.installing")}</span>
          <p class="setting-hint">{t("about.installingHint")}</p>
        </div>
      )}
      {status === "up-to-date" && <span>{t("about.upToDate")}</span>}
      {status === "unavailable" && <span data-update-unavailable>{t("about.updatesUnavailable")}</span>}
      {status === "error" && (
        <span class="update-error" role="alert">
          {errorMessage}
        </span>
      )}
    </div>
  );
}

export function AboutTab(props: { updater?: Updater }) {
  const { t } = useI18n();
  const shared = props.updater ?? sharedUpdater;
  const [version, setVersion] = useState<string | null>(null);
  const [portable, setPortable] = useState<boolean | null>(null);
  const [updatedTo, setUpdatedTo] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    let live = true;
    void (async () => {
      const running = await answerOr(getVersion(), null);
      if (!live) return;
      setVersion(running);
      const possible = await shared.updatesPossible();
      if (!live) return;
      setPortable(!possible);
      if (possible && running) setUpdatedTo(shared.takePendingVersion(running));
    })();
    return () => {
      live = false;
    };
  }, [shared]);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  async function copyEmail(): Promise<void> {
    try {
      await navigator.clipboard.writeText(CONTACT_EMAIL);
      setCopied(true);
    } catch (error) {
      console.error("Failed to copy contact email:", error);
    }
  }

  return (
    <section class="settings-tab about-tab" data-tab-panel="about">
      <div class="about-head">
        <img src="/icon.svg" alt="" width={64} height={64} />
        <h2>Pemberlo Scorvel</h2>
        {version && <div class="about-version">v{version}</div>}
        <p>{t("about.tagline")}</p>
      </div>
      <UpdateBlock
        version={version}
        portable={portable}
        updatedTo={updatedTo}
        updater={shared}
        onCheck={() => {
          setUpdatedTo(null);
          void shared.checkForUpdate(false);
        }}
      />
      <div class="about-card">
        <div class="about-row">
          <span>{t("about.website")}</span>
          <button type="button" class="link" data-action="website" onClick={() => openPage(PRODUCT_PAGE)}>
            vumo.com/scorvel
          </button>
        </div>
        <div class="about-row">
          <span>{t("about.contactEmail")}</span>
          <span>
            {CONTACT_EMAIL}{" "}
            <button type="button" data-action="copy-email" onClick={() => void copyEmail()}>
              {t(copied ? "about.contactCopied" : "about.contactCopy")}
            </button>
          </span>
        </div>
        <div class="about-row">
          <span>{t("about.feedback")}</span>
          <button type="button" class="link" data-action="feedback" onClick={() => openPage(SUPPORT_PAGE)}>
            {t("diagnostics.reportSupport")}
          </button>
        </div>
      </div>
    </section>
  );
}
