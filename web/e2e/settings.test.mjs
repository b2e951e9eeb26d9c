// The settings page in chromium with the mock host: every tab renders and talks to the host as
// the native side expects, and the page takes its light and dark themes.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { test } from "node:test";
import { distDir } from "./support.mjs";
import { nativeConfig, pageSuite } from "./support.mjs";

const suite = pageSuite();

/** The settings window's page on `tab` with the mock host and `theme` in the configuration. */
async function openSettings(hash, { theme = "dark", colorScheme = "dark", handlers = "" } = {}) {
  const page = await suite.browser.context.newPage();
  await page.emulateMedia({ colorScheme });
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  const config = nativeConfig({ general: { theme, locale: "en" } });
  await page.addInitScript(
    `${suite.mockScript}
    localStorage.setItem("tindrelo-locale", "en");
    window.__config = ${JSON.stringify(config)};
    window.__mock = ScorvelMock.installMockBridge({ label: "settings", handlers: {
      "plugin:app|version": () => "1.2.11",
      get_config: () => structuredClone(window.__config),
      save_general: (args) => { window.__config.general = args.general; return null; },
      save_locale: () => null,
      apply_app_theme: () => null,
      reveal_settings_window: () => null,
      append_diagnostic_event: () => null,
      capture_is_active: () => false,
      is_portable: () => false,
      supports_autostart: () => true,
      "plugin:autostart|is_enabled": () => true,
      "plugin:autostart|disable": () => null,
      "plugin:autostart|enable": () => null,
      save_shortcuts: () => ({ ok: true, failed: [] }),
      check_autosave: () => ({ id: 1700000000, strokes: 7 }),
      list_snapshots: () => [{ id: 1700000000, strokes: 7, thumb: "data:image/png;base64,iVBORw0KGgo=" }, { id: 1700000500, strokes: 2, thumb: "data:image/png;base64,iVBORw0KGgo=" }],
      read_snapshot: (args) => ({ id: args.id, strokes: 2, data: JSON.stringify([{ tool: "pen", color: "#FF0000", lineWidth: 3, opacity: 1, points: [{ x: 1, y: 1 }, { x: 30, y: 30 }] }]), thumb: "data:image/png;base64,iVBORw0KGgo=" }),
      clear_autosave: () => null,
      delete_snapshot: () => true,
      open_url: () => null,
      get_diagnostics_summary: () => ({ sinceLaunch: 3 }),
      export_diagnostics: () => "/home/u/scorvel-diagnostics.json",
      reveal_diagnostics_file: () => null,
      ${handlers}
    } });`,
  );
  await page.goto(`${suite.server.origin}/index.html${hash}`);
  await page.waitForSelector("[data-active-tab]");
  const calls = (cmd) => page.evaluate((name) => window.__mock.callsOf(name).map((c) => c.args), cmd);
  return { page, problems, calls };
}

test("general: a switch and a segment each save one key, and the window is revealed", async () => {
  const { page, problems, calls } = await openSettings("#settings");
  await page.click('[data-setting="eraserMode"] [data-value="object"]');
  await page.click('[data-setting="inkTaper"]');
  await page.waitForFunction(() => window.__mock.callsOf("save_general").length === 2);
  const saved = await calls("save_general");
  assert.equal(saved[0].general.eraserMode, "object");
  assert.equal(saved[1].general.inkTaper, false);
  assert.ok((await calls("reveal_settings_window")).length >= 1);
  assert.deepEqual(problems, []);
  await page.close();
});

test("shortcuts: the recorder takes the physical digit with Shift held", async () => {
  const { page, calls } = await openSettings("#settings/shortcuts");
  await page.click('[data-shortcut="screenshot"] [data-action="edit"]');
  await page.keyboard.press("Control+Shift+Digit1");
  await page.waitForFunction(() => window.__mock.callsOf("save_shortcuts").length === 1);
  assert.equal((await calls("save_shortcuts"))[0].shortcuts.screenshot, "Ctrl+Shift+1");
  await page.waitForSelector('.settings-message[data-type="success"]');
  await page.close();
});

test("snapshots: rows newest first with thumbnails, restore reaches every window", async () => {
  const { page, calls } = await openSettings("#settings/snapshots");
  await page.waitForSelector(".snapshot-row img.thumb");
  const ids = await page.$$eval(".snapshot-row", (rows) => rows.map((r) => r.dataset.snapshot));
  assert.deepEqual(ids, ["1700000500", "1700000000"]);
  await page.click('.snapshot-row [data-action="restore"]');
  await page.waitForFunction(() => window.__mock.callsOf("plugin:event|emit").length > 0);
  assert.equal((await calls("plugin:event|emit"))[0].event, "scorvel:restore-snapshot");
  await page.close();
});

test("help: key caps and the online help through open_url", async () => {
  const { page, calls } = await openSettings("#settings/help");
  const caps = await page.$$eval('[data-row="nudge"] .keycap', (k) => k.map((e) => e.textContent));
  assert.deepEqual(caps, ["↑", "↓", "←", "→"]);
  await page.click('[data-action="open-online-help"]');
  await page.waitForFunction(() => window.__mock.callsOf("open_url").length === 1);
  assert.match((await calls("open_url"))[0].url, /^https:\/\/vumo\.com\//);
  await page.close();
});

test("diagnostics: export then show in folder", async () => {
  const { page, calls } = await openSettings("#settings/diagnostics");
  await page.fill('[data-field="description"]', "  the pen stopped  ");
  await page.click('[data-action="export"]');
  await page.waitForSelector('[data-action="reveal"]');
  assert.deepEqual((await calls("export_diagnostics"))[0], { description: "the pen stopped" });
  await page.click('[data-action="reveal"]');
  await page.waitForFunction(() => window.__mock.callsOf("reveal_diagnostics_file").length === 1);
  await page.close();
});

test("about: the version and the maker's pages", async () => {
  const { page, calls } = await openSettings("#settings/about");
  await page.waitForSelector(".about-version");
  assert.equal(await page.textContent(".about-version"), "v1.2.11");
  await page.click('[data-action="feedback"]');
  await page.waitForFunction(() => window.__mock.callsOf("open_url").length === 1);
  assert.match((await calls("open_url"))[0].url, /^https:\/\/vumo\.com\//);
  await page.close();
});

test("the page in light and dark", async () => {
  const shots = join(distDir, "..", "e2e-output");
  await mkdir(shots, { recursive: true });
  const backgrounds = {};
  for (const [theme, scheme] of [["light", "dark"], ["dark", "light"], ["system", "light"]]) {
    const { page, calls } = await openSettings("#settings", { theme, colorScheme: scheme });
    await page.waitForFunction((t) => document.documentElement.dataset.theme === (t === "system" ? "light" : t), theme);
    await page.setViewportSize({ width: 660, height: 500 });
    await writeFile(join(shots, `settings-${theme}.png`), await page.screenshot());
    backgrounds[theme] = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.ok((await calls("apply_app_theme")).some((a) => a.preference === theme));
    await page.close();
  }
  assert.notEqual(backgrounds.light, backgrounds.dark);
  assert.equal(backgrounds.system, backgrounds.light);
});
