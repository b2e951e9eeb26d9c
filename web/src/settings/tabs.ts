export const SETTINGS_TABS = ["general", "shortcuts", "snapshots", "help", "diagnostics", "about"] as const;
export type SettingsTab = (typeof SETTINGS_TABS)[number];

export function isSettingsTab(value: unknown): value is SettingsTab {
  return typeof value === "string" && (SETTINGS_TABS as readonly string[]).includes(value);
}

/** The tab the window opened on: the part of the fragment after its first "/", when it names one. */
export function tabFromHash(hash: string): SettingsTab {
  const slash = hash.indexOf("/");
  const tab = slash < 0 ? "" : hash.slice(slash + 1);
  return isSettingsTab(tab) ? tab : "general";
}
