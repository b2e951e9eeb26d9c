import { invoke } from "../bridge";
import { applyDocumentTheme, type ResolvedTheme, type ThemePreference } from "./documentTheme";

/**
 * Applies the preference to this page and asks the native side to colour the settings window's
 * frame with it (the preference, not the resolved value: the native side resolves "system" itself).
 */
export async function applyAppTheme(preference: ThemePreference): Promise<ResolvedTheme> {
  const resolved = await applyDocumentTheme(preference);
  try {
    await invoke("apply_app_theme", { preference });
  } catch (error) {
    console.error("Failed to apply native theme:", error);
  }
  return resolved;
}

/**
 * Whenever the system's colour scheme changes while the preference is "system", applies it again
 * and reports the resolved theme. Returns the function that stops watching.
 */
export function watchSystemTheme(current: () => ThemePreference, onChange: (theme: ResolvedTheme) => void): () => void {
  if (typeof matchMedia !== "function") return () => {};
  const query = matchMedia("(prefers-color-scheme: dark)");
  const listener = () => {
    if (current() !== "system") return;
    void applyAppTheme("system").then(onChange);
  };
  query.addEventListener("change", listener);
  return () => query.removeEventListener("change", listener);
}
