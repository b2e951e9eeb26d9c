import { useEffect, useState } from "preact/hooks";
import { getVersion, invoke } from "../../bridge";
import { useI18n } from "../../i18n";
import { CONTACT_EMAIL, PRODUCT_PAGE, SUPPORT_PAGE } from "../../settings/links";

const COPIED_MS = 1600;

function openPage(url: string): void {
  invoke("open_url", { url }).catch((error) => console.error("Failed to open URL:", error));
}

export function AboutTab() {
  const { t } = useI18n();
  const [version, setVersion] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    let live = true;
    getVersion().then(
      (v) => live && setVersion(v),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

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
