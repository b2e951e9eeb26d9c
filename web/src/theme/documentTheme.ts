export type ThemePreference = "dark" | "light" | "system";
export type ResolvedTheme = "dark" | "light";

/** A configured theme as the pages take it: any other value counts as "dark". */
export function themePreference(value: unknown): ThemePreference {
  return value === "light" || value === "system" ? value : "dark";
}

function resolveTheme(preference: ThemePreference): ResolvedTheme {
  if (preference !== "system") return preference;
  const dark = typeof matchMedia === "function" && matchMedia("(prefers-color-scheme: dark)").matches;
  return dark ? "dark" : "light";
}

/**
 * Marks the document with the resolved theme for the style sheets. Only the settings page
 * follows it with its colour scheme; the other pages stay light-only.
 */
export async function applyDocumentTheme(preference: ThemePreference): Promise<ResolvedTheme> {
  const resolved = resolveTheme(preference);
  const root = document.documentElement;
  root.dataset.theme = resolved;
  root.style.colorScheme = root.classList.contains("settings") ? resolved : "only light";
  return resolved;
}
