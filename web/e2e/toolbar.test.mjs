// The toolbar page in chromium with the mock host: Space closes the pop-up toolbar with its three
// messages in order (and does nothing while pinned), and the click-through buttons stay disabled
// while the whiteboard is shown.
import assert from "node:assert/strict";
import { test } from "node:test";
import { pageSuite, nativeConfig } from "./support.mjs";

const suite = pageSuite();

/** The toolbar page with the mock host; `general` is the configuration's general part. */
async function openToolbar(general = {}, locale = "en") {
  const page = await suite.browser.context.newPage();
  await page.addInitScript((code) => localStorage.setItem("tindrelo-locale", code), locale);
  const consoleErrors = [];
  page.on("console", (msg) => {
    if (msg.type() === "error") consoleErrors.push(msg.text());
  });
  const config = nativeConfig({ general: { locale: "en", ...general }, shortcuts: { clearDrawing: "Ctrl+Shift+X" } });
  await page.addInitScript(
    `${suite.mockScript}
    window.__mock = ScorvelMock.installMockBridge({ label: "toolbar", handlers: {
      get_config: () => (${JSON.stringify(config)}),
      suppress_penetration: () => null,
      set_toolbar_popup: () => null,
      raise_toolbar: () => null,
      save_toolbar_position: () => null,
      toggle_penetration_mode: () => null,
      get_overlay_monitor_logical_bounds: () => ({ left: 0, top: 0, width: 1280, height: 720 }),
      "plugin:window|scale_factor": () => 1,
      "plugin:window|outer_position": () => ({ x: 100, y: 100 }),
      "plugin:window|outer_size": () => ({ width: 320, height: 234 }),
      "plugin:window|set_position": () => null,
      "plugin:window|set_size": () => null,
    } });`,
  );
  await page.goto(`${suite.server.origin}/#toolbar`);
  await page.waitForSelector('[data-panel="toolbar"]');
  await page.waitForFunction(() => window.__mock.callsOf("plugin:event|emit").some((c) => c.args.event === "overlay-state-request"));
  await page.waitForFunction(() => window.__mock.callsOf("plugin:window|set_size").length > 0);
  // What went to the host after the start: emitted events by name, other commands by theirs.
  const sentSince = (from) =>
    page.evaluate(
      (n) =>
        window.__mock.calls
          .slice(n)
          .filter((c) => !c.cmd.startsWith("plugin:window|") && c.cmd !== "plugin:event|listen")
          .map((c) => (c.cmd === "plugin:event|emit" ? `emit ${c.args.event}` : c.cmd)),
      from,
    );
  const callCount = () => page.evaluate(() => window.__mock.calls.length);
  return { page, consoleErrors, sentSince, callCount };
}

test("Space closes the pop-up toolbar: dragging off, the pop-up hidden, then closed", async () => {
  const { page, sentSince, callCount, consoleErrors } = await openToolbar({ toolbarVisibility: "space" });
  const from = await callCount();
  await page.keyboard.press("Space");
  await page.waitForFunction(
    (n) => window.__mock.calls.slice(n).some((c) => c.cmd === "plugin:event|emit" && c.args.event === "toolbar-window-closed"),
    from,
  );
  assert.deepEqual(
    (await sentSince(from)).filter((s) => s !== "emit toolbar-panel-hover"),
    ["emit toolbar-dragging", "set_toolbar_popup", "emit toolbar-window-closed"],
  );
  const [popup] = await page.evaluate(() => window.__mock.callsOf("set_toolbar_popup").map((c) => c.args));
  assert.deepEqual(popup, { visible: false, x: null, y: null });
  assert.deepEqual(consoleErrors, []);
  await page.close();
});

test("Space in the pinned toolbar does nothing", async () => {
  const { page, sentSince, callCount } = await openToolbar({ toolbarVisibility: "always" });
  const from = await callCount();
  await page.keyboard.press("Space");
  // A later key that does send something marks the end of Space's turn.
  await page.keyboard.press("Control+c");
  await page.waitForFunction((n) => window.__mock.calls.slice(n).some((c) => c.args?.event === "toolbar-action"), from);
  assert.deepEqual(await sentSince(from), ["emit toolbar-action"]);
  await page.close();
});

test("the click-through buttons are disabled while the whiteboard is shown", async () => {
  const { page } = await openToolbar();
  const toggles = () => page.evaluate(() => window.__mock.callsOf("toggle_penetration_mode").length);
  await page.click('[data-action="penetration"]');
  await page.waitForFunction(() => window.__mock.callsOf("toggle_penetration_mode").length === 1);

  await page.evaluate(() =>
    window.__mock.emitFromNative("overlay-state-sync", {
      currentTool: "pen", currentColor: "#007AFF", lineWidth: 3.25, textOutline: null,
      whiteboardMode: true, penetrationMode: false, canUndo: false, canRedo: false, canClear: false,
    }),
  );
  await page.waitForSelector('[data-action="penetration"][disabled]');
  assert.equal(await page.isDisabled('[data-action="drawing"]'), true);
  await page.click('[data-action="penetration"]', { force: true });
  await page.click('[data-action="drawing"]', { force: true });
  // The whiteboard button still answers, so the page is listening: its action goes out, the toggles do not.
  await page.click('[data-action="whiteboard"]');
  await page.waitForFunction(() => window.__mock.callsOf("plugin:event|emit").some((c) => c.args.payload?.type === "toggleWhiteboard"));
  assert.equal(await toggles(), 1);
  assert.equal(await page.isVisible('[data-color="#007AFF"][aria-pressed="true"]'), true);
  await page.close();
});

test("the toolbar page's copy keys take Alt as the overlay's do; paste does not", async () => {
  const { page } = await openToolbar({ toolbarVisibility: "always" });
  const actions = () =>
    page.evaluate(() => window.__mock.calls.filter((c) => c.args?.event === "toolbar-action").map((c) => c.args.payload.type));
  await page.keyboard.press("Control+Alt+c");
  await page.keyboard.press("Control+Alt+v");
  await page.keyboard.press("Control+v");
  await page.waitForFunction(() => window.__mock.calls.filter((c) => c.args?.event === "toolbar-action").length === 2);
  assert.deepEqual(await actions(), ["copyShortcut", "paste"]);
  await page.close();
});

// Every text of the expanded panel with the text tool chosen, in both languages: each line of
// text stays inside its own control and the panel, and a button's label stays on one line.
for (const locale of ["en", "zh-CN"]) {
  test(`every label of the text tool's panel fits, in ${locale}`, async () => {
    const { page } = await openToolbar({ toolbarVisibility: "always" }, locale);
    await page.evaluate(() =>
      window.__mock.emitFromNative("overlay-state-sync", {
        currentTool: "text", currentColor: "#FFCC02", lineWidth: 3.25, textOutline: null,
        whiteboardMode: false, penetrationMode: false, canUndo: true, canRedo: true, canClear: true,
      }),
    );
    await page.click("[data-expand]");
    await page.waitForSelector("[data-outline-switch]");
    const overflows = async () =>
      page.evaluate(() => {
        const panel = document.querySelector('[data-panel="toolbar"]').getBoundingClientRect();
        const inside = (r, box) => r.left >= box.left - 0.5 && r.right <= box.right + 0.5 && r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5;
        const found = [];
        const walker = document.createTreeWalker(document.querySelector('[data-panel="toolbar"]'), NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const text = node.textContent.trim();
          if (!text) continue;
          const range = document.createRange();
          range.selectNodeContents(node);
          const lines = [...range.getClientRects()].filter((r) => r.width > 0);
          const holder = node.parentElement.closest("button") ?? node.parentElement;
          const box = holder.getBoundingClientRect();
          const tops = new Set(lines.map((r) => Math.round(r.top)));
          if (holder.tagName === "BUTTON" && tops.size > 1) found.push(`"${text}" wraps to ${tops.size} lines`);
          for (const r of lines) {
            if (!inside(r, box)) found.push(`"${text}" leaves its ${holder.tagName.toLowerCase()}`);
            if (!inside(r, panel)) found.push(`"${text}" leaves the panel`);
          }
        }
        return [...new Set(found)];
      });
    assert.deepEqual(await overflows(), []);
    // The switch's other label, with the outline on.
    const before = await page.textContent("[data-outline-switch]");
    await page.evaluate(() =>
      window.__mock.emitFromNative("overlay-state-sync", {
        currentTool: "text", currentColor: "#FFCC02", lineWidth: 3.25,
        textOutline: { enabled: true, colorMode: "auto", color: "#FFFFFF", width: 3 },
        whiteboardMode: false, penetrationMode: false, canUndo: true, canRedo: true, canClear: true,
      }),
    );
    await page.waitForFunction((text) => document.querySelector("[data-outline-switch]").textContent !== text, before);
    assert.deepEqual(await overflows(), []);
    await page.close();
  });
}
