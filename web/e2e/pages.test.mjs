import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, mockHostScript, serveDist, nativeConfig } from "./support.mjs";

let server;
let browser;
let mockScript;

before(async () => {
  // Each result is kept as it arrives, so `after` can close whatever started if another failed.
  const started = await Promise.allSettled([
    serveDist().then((s) => (server = s)),
    launchBrowser().then((b) => (browser = b)),
    mockHostScript().then((code) => (mockScript = code)),
  ]);
  const failed = started.find((r) => r.status === "rejected");
  if (failed) throw failed.reason;
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// What a freshly started program answers the start code with.
const HOST_HANDLERS = `{
  "plugin:app|version": () => "1.2.11",
  get_config: () => (${JSON.stringify(nativeConfig({ general: { theme: "light" }, ui: { toolbarPosition: { left: 40, top: 60 } } }))}),
  capture_is_active: () => false,
  get_capture_generation: () => 4,
  get_capture_default_rect: () => null,
  get_capture_window_rects: () => [],
  capture_hover_rect: () => null,
  capture_hover_rect_at_cursor: () => null,
  show_capture_window: () => null,
  get_capture_preview: () => null,
  capture_preview_data_url: () => { throw "Invalid capture preview path"; },
  capture_copy: () => null,
  capture_pin: () => null,
  hide_capture_window: () => null,
  capture_cancel: () => null,
  reveal_settings_window: () => null,
  append_diagnostic_event: () => null,
  apply_app_theme: () => null,
  is_portable: () => false,
  supports_autostart: () => true,
  "plugin:autostart|is_enabled": () => true,
  get_pin_image: () => ({ label: "pin-2", path: "/run/user/0/Tindrelo/pin-2.png", width: 2, height: 2, background: "#336699", pad: 12 }),
  get_pin_data_url: () => "data:image/svg+xml;base64," + btoa('<svg xmlns="http://www.w3.org/2000/svg" width="2" height="2"/>'),
  pin_warm_ready: () => null,
  show_pin_window: () => null,
}`;

/** A page of the program at `hash`, in a window labelled `label`, with the mock host. */
async function openPage(hash, label) {
  const page = await browser.context.newPage();
  const problems = [];
  page.on("console", (msg) => {
    if (msg.type() === "error") problems.push(`console: ${msg.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`page: ${error.message}`));
  page.on("requestfailed", (req) => problems.push(`request: ${req.url()}`));
  await page.addInitScript(
    `${mockScript}
    window.__mock = ScorvelMock.installMockBridge({ label: ${JSON.stringify(label)}, handlers: ${HOST_HANDLERS} });`,
  );
  await page.goto(`${server.origin}/${hash}`);
  return { page, problems, commands: () => page.evaluate(() => window.__mock.calls.map((c) => c.cmd)) };
}

const ROUTES = [
  { hash: "", label: "overlay", view: "drawing" },
  { hash: "#toolbar", label: "toolbar", view: "toolbar" },
  { hash: "#pin/warm", label: "pin-1", view: "pin" },
  { hash: "#pin/2", label: "pin-2", view: "pin" },
  { hash: "#settings", label: "settings", view: "settings" },
  { hash: "#settings/about", label: "settings", view: "settings" },
];

for (const { hash, label, view } of ROUTES) {
  test(`"${hash}" mounts the ${view} view`, async () => {
    const { page, problems, commands } = await openPage(hash, label);
    await page.locator(`[data-view="${view}"]`).waitFor({ state: "attached" });

    const shown = await page.evaluate(() =>
      [...document.querySelectorAll("[data-view]")].map((el) => el.getAttribute("data-view")),
    );
    assert.deepEqual(shown, [view]);
    // The settings and toolbar pages take the configured theme; the others stay unmarked.
    const themed = view === "settings" || view === "toolbar";
    if (themed) await page.waitForFunction(() => document.documentElement.dataset.theme !== undefined);
    const doc = await page.evaluate(() => ({
      settings: document.documentElement.classList.contains("settings"),
      theme: document.documentElement.dataset.theme ?? null,
      background: getComputedStyle(document.body).backgroundColor,
      overflow: getComputedStyle(document.body).overflow,
      icon: document.querySelector('link[rel="icon"]')?.getAttribute("href"),
      title: document.title,
    }));
    assert.deepEqual(doc, {
      settings: view === "settings",
      theme: themed ? "light" : null,
      // The settings window is a normal window with the light theme's page colour; the others are see-through.
      background: view === "settings" ? "rgb(247, 248, 250)" : "rgba(0, 0, 0, 0)",
      overflow: "hidden",
      icon: "/icon.svg",
      title: "Pemberlo Scorvel - 屏幕标注工具",
    });

    const sent = await commands();
    assert.equal(sent[0], "get_config", "the position copy runs before anything mounts");
    if (view === "drawing") assert.ok(sent.includes("capture_is_active"));
    if (view === "settings") {
      await page.waitForFunction(
        () => window.__mock.callsOf("reveal_settings_window").length === 2,
      );
    }
    assert.equal(
      await page.evaluate(() => localStorage.getItem("tindrelo-toolbar-position")),
      '{"left":40,"top":60}',
    );
    // A pin's image comes through the program's own image scheme, which this browser does not
    // have: the page falls back to the data URL, and that one failed request is expected.
    const unexpected =
      view === "pin"
        ? problems.filter(
            (p) => !/^request: tindrelo:\/\/localhost\/.*pin-\d+\.png$/.test(p) && !p.includes("ERR_UNKNOWN_URL_SCHEME"),
          )
        : problems;
    assert.deepEqual(unexpected, []);
    await page.close();
  });
}

test("the icon is served", async () => {
  const response = await fetch(`${server.origin}/icon.svg`);
  assert.equal(response.headers.get("content-type"), "image/svg+xml");
  assert.match(await response.text(), /^<svg /);
});

test("a capture with ink baking keeps the drawing on top and untouchable until its frame shows", async () => {
  const { page, problems } = await openPage("", "overlay");
  await page.waitForFunction(() => window.__mock.listenerIds("capture-ended").length === 1);
  // The host answers the page's regular poll with "active" while a capture runs; a poll answered
  // "inactive" after the start event would end the capture on the page.
  await page.evaluate(() => {
    window.__mock.handle("capture_is_active", () => true);
    window.dispatchEvent(new CustomEvent("tindrela-capture-started", { detail: { generation: 4, bakeInk: true } }));
  });
  await page.locator('[data-view="capture"]').waitFor({ state: "attached" });
  const frozen = await page.evaluate(() => {
    const holder = document.querySelector(".drawing-holder");
    const drawing = document.querySelector('[data-view="drawing"]');
    return {
      position: getComputedStyle(holder).position,
      zIndex: getComputedStyle(holder).zIndex,
      holderPointer: getComputedStyle(holder).pointerEvents,
      drawingPointer: getComputedStyle(drawing).pointerEvents,
    };
  });
  assert.deepEqual(frozen, { position: "fixed", zIndex: "2147483646", holderPointer: "none", drawingPointer: "none" });

  await page.evaluate(() => {
    window.__mock.handle("capture_is_active", () => false);
    window.__mock.emitFromNative("capture-ended");
  });
  await page.locator('[data-view="capture"]').waitFor({ state: "detached" });
  assert.equal(await page.evaluate(() => document.querySelector(".drawing-holder").dataset.mode), "visible");
  assert.deepEqual(problems, []);
  await page.close();
});

test("a language chosen in one window switches the other pages of the profile", async () => {
  const overlay = await openPage("", "overlay");
  const toolbar = await openPage("#toolbar", "toolbar");
  await toolbar.page.locator('[data-view="toolbar"]').waitFor({ state: "attached" });
  const lang = (p) => p.evaluate(() => document.documentElement.lang);
  assert.equal(await lang(overlay.page), "en");
  assert.equal(await lang(toolbar.page), "en");

  // What the settings page's language choice stores; the browser tells every other page.
  await toolbar.page.evaluate(() => localStorage.setItem("tindrelo-locale", "zh-CN"));
  await overlay.page.waitForFunction(() => document.documentElement.lang === "zh-CN");

  // A code without a table is ignored by the others.
  await overlay.page.evaluate(() => {
    window.__seen = [];
    window.addEventListener("storage", (e) => window.__seen.push(e.newValue));
  });
  await toolbar.page.evaluate(() => localStorage.setItem("tindrelo-locale", "fr"));
  await overlay.page.waitForFunction(() => window.__seen.includes("fr"));
  assert.equal(await lang(overlay.page), "zh-CN");
  await toolbar.page.evaluate(() => localStorage.setItem("tindrelo-locale", "en"));
  await overlay.page.waitForFunction(() => document.documentElement.lang === "en");

  // A page opened later starts in the stored language.
  await toolbar.page.evaluate(() => localStorage.setItem("tindrelo-locale", "zh-CN"));
  const pin = await openPage("#pin/1", "pin-1");
  await pin.page.locator('[data-view="pin"]').waitFor({ state: "attached" });
  assert.equal(await lang(pin.page), "zh-CN");

  await toolbar.page.evaluate(() => localStorage.removeItem("tindrelo-locale"));
  for (const { page, problems } of [overlay, toolbar, pin]) {
    assert.deepEqual(problems, []);
    await page.close();
  }
});
