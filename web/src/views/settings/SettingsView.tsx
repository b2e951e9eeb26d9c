/** The settings page's root; empty until the settings page is built. */
export default function SettingsView() {
  return <div data-view="settings" />;
}
