// The overlay page's drawing layer in chromium with the mock host: what reaches the host when the
// user draws, clears, hides the overlay, opens the whiteboard, captures and copies.
import assert from "node:assert/strict";
import { test } from "node:test";
import { pageSuite, nativeConfig } from "./support.mjs";

const suite = pageSuite();

/**
 * The overlay page with the mock host and `general` as the configuration's general part. Every
 * command the page sends is recorded with the number of inked pixels on the history canvas at
 * the moment it was sent (`window.__sent`).
 */
async function openOverlay(general = {}) {
  const page = await suite.browser.context.newPage();
  const consoleErrors = [];
  page.on("console", (msg) => {
    if (msg.type() === "error") consoleErrors.push(msg.text());
  });
  const config = nativeConfig({ general: { locale: "en", ...general } });
  await page.addInitScript(
    `${suite.mockScript}
    window.__mock = ScorvelMock.installMockBridge({ label: "overlay", handlers: {
      get_config: () => (${JSON.stringify(config)}),
      capture_is_active: () => false,
      append_diagnostic_event: () => null,
      raise_toolbar: () => null,
      get_overlay_pointer_position: () => ({ x: 0, y: 0 }),
      set_whiteboard_mode: () => null,
      save_snapshot: () => null,
      save_line_widths: () => null,
      copy_screen: () => null,
      begin_follow_pickup: () => null,
      stop_follow: () => null,
      cancel_pickup: () => null,
      set_overlay_ignore_cursor_events: () => null,
    } });
    window.inkedPixels = () => {
      const canvas = document.querySelector('canvas[data-canvas="history"]');
      if (!canvas || canvas.width === 0) return 0;
      const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
      let n = 0;
      for (let i = 3; i < data.length; i += 4) if (data[i]) n++;
      return n;
    };
    window.__sent = [];
    const ipc = window.__SCORVEL_IPC__;
    const post = ipc.postMessage.bind(ipc);
    ipc.postMessage = (text) => {
      const { cmd, args } = JSON.parse(text);
      window.__sent.push({ cmd, args, ink: window.inkedPixels() });
      post(text);
    };`,
  );
  await page.goto(`${suite.server.origin}/`);
  await page.waitForFunction(() => window.__mock.listenerIds("toolbar-action").length === 1);
  await page.waitForFunction(() => window.__mock.callsOf("get_config").length > 0);
  const sent = (cmd) => page.evaluate((c) => window.__sent.filter((s) => s.cmd === c), cmd);
  const emit = (event, payload) => page.evaluate(([e, p]) => window.__mock.emitFromNative(e, p), [event, payload]);
  const journalled = (message) =>
    page.evaluate(
      (m) => window.__mock.callsOf("append_diagnostic_event").map((c) => c.args.event).filter((e) => e.message === m),
      message,
    );
  return { page, consoleErrors, sent, emit, journalled };
}

/** Enters drawing mode and draws one stroke; resolves once it is on the history canvas. */
async function drawStroke({ page, emit }) {
  await emit("overlay-mode-changed", "drawing");
  await page.waitForFunction(() => document.querySelector('[data-view="drawing"]').dataset.mode === "drawing");
  await page.mouse.move(100, 100);
  await page.mouse.down();
  // The stroke starts once the page holds the pointer.
  await page.waitForFunction(() => document.querySelector('canvas[data-canvas="preview"]').hasPointerCapture(1));
  for (let i = 1; i <= 10; i++) await page.mouse.move(100 + i * 20, 100 + i * 8);
  await page.mouse.up();
  await page.waitForFunction(() => window.inkedPixels() > 0);
}

const inked = (page) => page.evaluate(() => window.inkedPixels());

test("clearing empties the canvas first, then keeps a snapshot of what it took away; an empty canvas keeps none", async () => {
  const overlay = await openOverlay();
  const { page, emit, sent } = overlay;
  await drawStroke(overlay);
  await emit("toolbar-action", { type: "clearAll" });
  await page.waitForFunction(() => window.__sent.some((s) => s.cmd === "save_snapshot"));
  const [snapshot, ...more] = await sent("save_snapshot");
  assert.deepEqual(more, []);
  assert.equal(snapshot.ink, 0, "the canvas is empty before the snapshot is made");
  assert.equal(snapshot.args.strokes, 1);
  assert.equal(snapshot.args.autosave, true);
  assert.equal(JSON.parse(snapshot.args.data).length, 1);
  assert.match(snapshot.args.thumb, /^data:image\/png;base64,/);
  // Scaled down from the cleared picture, the stroke still shows in the thumbnail.
  const thumbInk = await page.evaluate(async (url) => {
    const image = new Image();
    image.src = url;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.width;
    canvas.height = image.height;
    const ctx = canvas.getContext("2d");
    ctx.drawImage(image, 0, 0);
    const data = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
    let inked = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] > 40) inked++;
    return inked;
  }, snapshot.args.thumb);
  assert.ok(thumbInk >= 20, `the thumbnail shows ${thumbInk} inked pixels`);

  // "clear-drawing" true from the native side, on an empty canvas now: no snapshot, and no journal
  // line (the shortcut that sends it wrote one).
  await emit("clear-drawing", true);
  await emit("toolbar-action", { type: "clearAll" });
  await page.waitForFunction(() =>
    window.__mock.callsOf("append_diagnostic_event").filter((c) => c.args.event.message === "canvas cleared").length === 2,
  );
  assert.deepEqual(
    await page.evaluate(() =>
      window.__mock.callsOf("append_diagnostic_event").filter((c) => c.args.event.message === "canvas cleared").map((c) => c.args.event.detail?.reason),
    ),
    ["toolbar", "toolbar"],
  );
  assert.equal((await sent("save_snapshot")).length, 1);
  assert.deepEqual(overlay.consoleErrors, []);
  await page.close();
});

for (const keep of [false, true]) {
  test(`hiding the overlay with keep-drawings ${keep ? "on keeps" : "off empties"} the drawing`, async () => {
    const overlay = await openOverlay({ preserveDrawings: keep });
    const { page, emit, journalled } = overlay;
    await drawStroke(overlay);
    await emit("overlay-mode-changed", "hidden");
    await page.waitForFunction(() => document.querySelector('[data-view="drawing"]').dataset.mode === "idle");
    await emit("overlay-mode-changed", "drawing");
    await page.waitForFunction(() => document.querySelector('[data-view="drawing"]').dataset.mode === "drawing");
    assert.equal((await inked(page)) > 0, keep);
    const resets = await journalled("canvas hard reset");
    assert.deepEqual(resets.map((e) => e.detail), keep ? [] : [{ reason: "exit-drawing" }]);
    assert.deepEqual((await journalled("overlay mode changed")).map((e) => e.detail), [
      { from: "hidden", to: "drawing" },
      { from: "drawing", to: "hidden" },
      { from: "hidden", to: "drawing" },
    ]);
    await page.close();
  });
}

test("the whiteboard starts and ends blank without keep-whiteboard-drawings, and is the default entry when chosen", async () => {
  const overlay = await openOverlay({ whiteboardPreserveDrawings: false, whiteboardBackground: "black" });
  const { page, emit, sent } = overlay;
  await drawStroke(overlay);
  await emit("toolbar-action", { type: "toggleWhiteboard" });
  await page.waitForFunction(() => document.querySelector('[data-view="drawing"]').dataset.whiteboard === "true");
  assert.equal(await inked(page), 0);
  assert.equal(
    await page.evaluate(() => getComputedStyle(document.querySelector('[data-view="drawing"]')).backgroundColor),
    "rgb(0, 0, 0)",
  );
  assert.deepEqual((await sent("set_whiteboard_mode")).at(-1).args, { active: true });

  await drawStroke(overlay);
  await emit("toolbar-action", { type: "toggleWhiteboard" });
  await page.waitForFunction(() => document.querySelector('[data-view="drawing"]').dataset.whiteboard === "false");
  assert.equal(await inked(page), 0);
  assert.deepEqual((await sent("set_whiteboard_mode")).at(-1).args, { active: false });
  await page.close();

  const entry = await openOverlay({ defaultEntryMode: "whiteboard" });
  await entry.emit("overlay-mode-changed", "drawing");
  await entry.page.waitForFunction(() => document.querySelector('[data-view="drawing"]').dataset.whiteboard === "true");
  assert.deepEqual((await entry.sent("set_whiteboard_mode")).map((s) => s.args), [{ active: true }]);
  await entry.page.close();
});

test("an empty capture hands over no ink and retries a failed hand-off exactly once", async () => {
  const { page, emit, sent, consoleErrors } = await openOverlay();
  await page.evaluate(() => window.__mock.handle("submit_capture_ink", () => Promise.reject("host busy")));
  const retried = page.waitForEvent("console", {
    predicate: (msg) => msg.text().startsWith("Retry submit capture ink failed:"),
  });
  await emit("capture-prepare");
  await retried;
  assert.deepEqual((await sent("submit_capture_ink")).map((s) => s.args), [{ pngBase64: null }, { pngBase64: null }]);
  assert.ok(consoleErrors.some((text) => text.startsWith("Failed to submit capture ink:")));
  await page.close();
});

test("the ink hand-off names the capture that asked for it", async () => {
  const { page, emit, sent } = await openOverlay();
  await emit("capture-prepare", { generation: 7 });
  await page.waitForFunction(() => window.__mock.callsOf("submit_capture_ink").length > 0);
  assert.deepEqual((await sent("submit_capture_ink"))[0].args, { pngBase64: null, generation: 7 });
  await page.close();
});

test("two quick copies make one copy_screen; the second is journalled as skipped", async () => {
  const { page, emit, sent, journalled } = await openOverlay();
  await emit("overlay-mode-changed", "drawing");
  await emit("toolbar-action", { type: "copy" });
  await emit("toolbar-action", { type: "copy" });
  await page.waitForFunction(() =>
    window.__mock.callsOf("append_diagnostic_event").some((c) => c.args.event.message === "clipboard tip shown"),
  );
  assert.equal((await sent("copy_screen")).length, 1);
  const skipped = await journalled("copyScreen skipped");
  assert.deepEqual(
    skipped.map((e) => [e.category, e.level, e.detail]),
    [["copy", "warn", { reason: "toolbar", cause: "already-copying" }]],
  );
  await page.getByText("Copied to clipboard").waitFor();
  await page.close();
});

test("the tool's cursor hides over a pin and comes back with the next move over the overlay", async () => {
  const { page, emit } = await openOverlay();
  try {
    await emit("overlay-mode-changed", "drawing");
    // The tool's picture is the canvas's CSS cursor (an image cursor the X server draws).
    const shown = () => page.evaluate(() => document.querySelector("[data-view=drawing]").style.cursor.startsWith("url("));
    await page.mouse.move(200, 200);
    await page.waitForFunction(() => document.querySelector("[data-view=drawing]").style.cursor.startsWith("url("));
    // The pin closes under the pointer: no "hovered: false" ever comes.
    await emit("pin-pointer-hover", { label: "pin-1", hovered: true });
    await page.waitForFunction(() => !document.querySelector("[data-view=drawing]").style.cursor.startsWith("url("));
    await page.mouse.move(210, 205);
    await page.waitForFunction(() => document.querySelector("[data-view=drawing]").style.cursor.startsWith("url("));
    assert.equal(await shown(), true);
  } finally {
    await page.close();
  }
});

// Every follow text shows whole at the bottom centre, in both languages, on the full screen and
// on the overlay following a small window (an 80x24 terminal is about 500x340 pixels; a narrow
// one less): the toast stays inside the page and its text inside the toast.
for (const language of ["en", "zh-CN"]) {
  test(`every follow text shows whole in ${language}`, async () => {
    const overlay = await openOverlay({ locale: language });
    const { page, emit } = overlay;
    await page.evaluate((code) => localStorage.setItem("tindrelo-locale", code), language);
    await page.reload();
    await page.waitForFunction(() => window.__mock.listenerIds("toolbar-action").length === 1);
    await emit("overlay-mode-changed", "drawing");
    await page.waitForFunction(() => document.querySelector('[data-view="drawing"]').dataset.mode === "drawing");
    assert.equal(await page.evaluate(() => document.documentElement.lang), language);

    const nativeTexts = ["已有跟随会话进行中", "请点击其他应用的窗口", "未找到目标窗口", "无法读取目标窗口矩形", "无法监视鼠标点击", ""];
    const triggers = [
      ["pickup hint", () => emit("toolbar-action", { type: "toggleFollow" })],
      ...["locked", "stopped", "lost", "cancelled"].map((name) => [name, () => emit(`scorvel:follow-${name}`, null)]),
      ...nativeTexts.map((msg) => [`error "${msg}"`, () => emit("scorvel:follow-error", { msg })]),
    ];
    const cut = [];
    for (const size of [{ width: 1280, height: 720 }, { width: 500, height: 340 }, { width: 300, height: 200 }]) {
      await page.setViewportSize(size);
      for (const [name, show] of triggers) {
        // Every trigger has a text of its own: the toast shows it once its text changed.
        const before = await page.evaluate(() => document.querySelector(".overlay-toast")?.textContent ?? "");
        await show();
        await page.waitForFunction((last) => {
          const toast = document.querySelector('.overlay-toast[data-toast-kind="message"]');
          return toast && toast.textContent !== last && !toast.dataset.leaving;
        }, before);
        // Laid out once more after the text changed.
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
        const box = await page.evaluate(() => {
          const toast = document.querySelector(".overlay-toast");
          const text = toast.querySelector("span:last-child");
          const t = toast.getBoundingClientRect();
          const s = text.getBoundingClientRect();
          const bar = document.querySelector('[data-overlay-messages="true"] > :not(.overlay-toast)')?.getBoundingClientRect();
          return {
            text: text.textContent,
            inside: t.left >= 0 && t.top >= 0 && t.right <= innerWidth && t.bottom <= innerHeight,
            whole: s.left >= t.left - 0.5 && s.right <= t.right + 0.5 && s.top >= t.top - 0.5 && s.bottom <= t.bottom + 0.5 && text.scrollWidth <= text.clientWidth + 1,
            clearOfBar: !bar || bar.height === 0 || t.bottom <= bar.top + 0.5,
          };
        });
        assert.ok(box.text.length > 0, `${name}: an empty toast`);
        if (language === "en") assert.doesNotMatch(box.text, /[\u4e00-\u9fff]/, `${name}: "${box.text}" is not English`);
        if (!box.inside || !box.whole || !box.clearOfBar) cut.push(`${size.width}x${size.height} ${name}: "${box.text}" ${JSON.stringify(box)}`);
      }
    }
    assert.deepEqual(cut, []);
    assert.deepEqual(overlay.consoleErrors.filter((e) => !e.includes("window pickup")), []);
    await page.close();
  });
}
