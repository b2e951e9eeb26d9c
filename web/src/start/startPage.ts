import { invoke } from "../bridge";
import { applyConfigLocale } from "../i18n";
import { answerOr } from "../page/failures";
import { installErrorForwarding } from "./errorForwarding";
import { seedToolbarPositions } from "../toolbar/toolbarPosition";

function blockContextMenu(): void {
  document.addEventListener("contextmenu", (event) => event.preventDefault());
}

const MODIFIER_KEYS: ReadonlySet<string> = new Set(["Control", "Shift", "Alt", "AltGraph", "Meta", "Super", "Hyper", "OS"]);

/**
 * A key-down the page leaves unhandled goes back to its native window for the toolkit's own key
 * bindings. When the window has been hidden meanwhile (the modifiers of a global shortcut reach
 * the focused window, and the shortcut hides it), that hand-back is dropped, and the web view
 * then hands the next key to the window instead of the page: the first key after the window
 * shows again would be lost. A modifier alone does nothing in a page, so it counts as handled.
 */
function keepModifierKeysInThePage(): void {
  window.addEventListener(
    "keydown",
    (event) => {
      if (MODIFIER_KEYS.has(event.key)) event.preventDefault();
    },
    { capture: true },
  );
}

interface StartConfig {
  general?: { locale?: unknown } | null;
}

/**
 * The start of every page, in order: error forwarding, no context menu, modifier keys kept in the
 * page, then the configuration (awaited, whether it came or not): its language, unless the user
 * chose one, so that the first paint speaks it, and the remembered toolbar positions copied into
 * browser storage; then the mount.
 */
export async function startPage(mount: () => void): Promise<void> {
  installErrorForwarding();
  blockContextMenu();
  keepModifierKeysInThePage();
  // Without an answer the page keeps the language it started with.
  const config = await answerOr(invoke<StartConfig | null>("get_config"), null);
  const locale = config?.general?.locale;
  applyConfigLocale(typeof locale === "string" ? locale : null);
  seedToolbarPositions(config);
  mount();
}
