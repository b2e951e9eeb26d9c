// The capture page in chromium with the mock host: generations, Escape before the page is ready,
// a copy that waits for the frozen frame, and the chrome the user sees over it while selecting.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";
import { IMAGE_BASE, pageSuite, screenshotPixels, nativeConfig } from "./support.mjs";

const folder = mkdtempSync(join(tmpdir(), "Tindrelo-e2e-"));
after(() => rmSync(folder, { recursive: true, force: true }));
const suite = pageSuite({ imageFolder: folder });

/**
 * The overlay page during capture 5, 800 × 600. `handlers` is script text of an object whose
 * members replace the host's answers; `bakeInk` starts the capture with the drawing baked in.
 */
async function openCapture({ handlers = "{}", bakeInk = false } = {}) {
  const page = await suite.browser.context.newPage();
  await page.setViewportSize({ width: 800, height: 600 });
  const problems = [];
  page.on("console", (msg) => {
    if (msg.type() === "error") problems.push(msg.text());
  });
  page.on("pageerror", (error) => problems.push(error.message));
  await page.addInitScript(
    `${suite.mockScript}
    window.__generation = 5;
    window.__active = false;
    window.__mock = ScorvelMock.installMockBridge({ label: "overlay", imageBase: ${JSON.stringify(IMAGE_BASE)}, handlers: {
      get_config: () => (${JSON.stringify(nativeConfig({ general: { locale: "en" } }))}),
      append_diagnostic_event: () => null,
      capture_is_active: () => window.__active,
      get_capture_generation: () => window.__generation,
      get_capture_default_rect: () => ({ x: 0, y: 0, width: 800, height: 600 }),
      get_capture_window_rects: () => [{ x: 100, y: 80, width: 300, height: 200 }],
      capture_hover_rect_at_cursor: () => null,
      capture_hover_rect: () => null,
      show_capture_window: () => null,
      capture_preview_data_url: () => { throw "Invalid capture preview path"; },
      capture_copy: () => null,
      capture_pin: () => null,
      capture_cancel: () => null,
      hide_capture_window: () => null,
      ...(${handlers}),
    } });`,
  );
  await page.goto(`${suite.server.origin}/`);
  // The host starts capture 5 once the page follows captures, as the screenshot key would.
  await page.waitForFunction(() => window.__mock.listenerIds("capture-ended").length === 1);
  await page.evaluate((bake) => {
    window.__active = true;
    window.dispatchEvent(new CustomEvent("tindrela-capture-started", { detail: { generation: 5, bakeInk: bake } }));
  }, bakeInk);
  await page.locator('[data-view="capture"]').waitFor({ state: "attached" });
  const calls = (cmd) => page.evaluate((c) => window.__mock.callsOf(c).map((call) => call.args), cmd);
  // The page's acknowledgements of a capture, not its later word that it painted the frozen frame.
  const acks = async () => (await calls("show_capture_window")).filter((args) => !args.framePainted);
  const emit = (event, payload) => page.evaluate(([e, p]) => window.__mock.emitFromNative(e, p), [event, payload]);
  const waitCalls = (cmd, n) => page.waitForFunction(([c, k]) => window.__mock.callsOf(c).length === k, [cmd, n]);
  return { page, problems, calls, acks, emit, waitCalls };
}

const readyPage = (page) => page.locator('[data-view="capture"][data-ready="true"]').waitFor();
/** The generation whose marker the page draws, "" for none. */
const markerOf = (page) => page.evaluate(() => document.querySelector(".capture-marker")?.getAttribute("data-generation") ?? "");
/** Waits until the page holds `count` listeners for a host event. */
const listening = (page, event, count = 1) =>
  page.waitForFunction(([e, n]) => window.__mock.listenerIds(e).length === n, [event, count]);

test("messages of another generation change nothing; a new generation starts afresh", async () => {
  const { page, problems, calls, acks, emit, waitCalls } = await openCapture();
  await readyPage(page);
  // The capture layer listens for starts beside the page's own capture tracker.
  await listening(page, "capture-started", 2);
  await listening(page, "capture-pin-request");
  assert.equal(await markerOf(page), "5");

  await emit("capture-pin-request", 4);
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("tindrelo-capture-pin", { detail: 4 })));
  await emit("capture-started", { generation: 5, bakeInk: false });
  // The host's messages arrive in order: once the current pin request is served, the others were seen.
  await emit("capture-pin-request", 5);
  await waitCalls("capture_pin", 1);
  assert.equal((await calls("capture_pin"))[0].generation, 5);
  assert.equal(await markerOf(page), "5");
  assert.deepEqual(await acks(), [{ generation: 5 }]);

  await page.evaluate(() => (window.__generation = 6));
  await emit("capture-started", { generation: 6, bakeInk: false });
  await page.waitForFunction(() => window.__mock.callsOf("show_capture_window").filter((c) => !c.args.framePainted).length === 2);
  assert.deepEqual((await acks())[1], { generation: 6 });
  await readyPage(page);
  // Capture 6 draws its own marker: the frozen frame lets this page's chrome show, no other.
  assert.equal(await markerOf(page), "6");
  await page.keyboard.press("Escape");
  await waitCalls("capture_cancel", 1);
  assert.deepEqual(await calls("capture_cancel"), [{ generation: 6 }]);
  assert.deepEqual(problems, []);
  await page.close();
});

test("Escape cancels the capture before the page is ready", async () => {
  // The host never answers the acknowledgement, so the page never becomes ready.
  const { page, problems, calls, waitCalls } = await openCapture({
    handlers: "{ show_capture_window: () => new Promise(() => {}) }",
  });
  // The acknowledgement, apart from the page's later word that it painted the frozen frame.
  await page.waitForFunction(() => window.__mock.callsOf("show_capture_window").some((call) => !call.args.framePainted));
  assert.equal(await page.getAttribute('[data-view="capture"]', "data-ready"), "false");
  await page.keyboard.press("Escape");
  await waitCalls("capture_cancel", 1);
  assert.deepEqual(await calls("capture_cancel"), [{ generation: 5 }]);
  assert.deepEqual(problems, []);
  await page.close();
});

test("a copy asked for before the frozen frame exists waits for the buffer", async () => {
  const { page, problems, calls, emit, waitCalls } = await openCapture({
    bakeInk: true,
  });
  await readyPage(page);
  await listening(page, "capture-buffer-ready");
  // The drawing stays on top until a frozen frame is on screen.
  assert.equal(await page.getAttribute(".drawing-holder", "data-mode"), "frozen");

  await page.keyboard.press("Enter");
  await page.locator(".capture-status", { hasText: "Processing…" }).waitFor();
  assert.deepEqual(await calls("capture_copy"), []);

  await emit("capture-buffer-ready", 5);
  await waitCalls("capture_copy", 1);
  assert.deepEqual(await calls("capture_copy"), [
    { generation: 5, selection: { x: 0, y: 0, width: 800, height: 600 }, viewportWidth: 800, viewportHeight: 600 },
  ]);
  await page.locator(".capture-status").waitFor({ state: "detached" });
  assert.deepEqual(problems, []);
  await page.close();
});

test("the chrome over the native frozen frame: shading, border, size, the action bar and the marker", async () => {
  const { page, problems, calls, waitCalls } = await openCapture();
  await readyPage(page);
  // The page makes no picture of the frame: it lies beneath, painted natively.
  assert.equal(await page.evaluate(() => document.querySelectorAll("img").length), 0);
  assert.equal((await calls("get_capture_preview")).length, 0);
  // The drawing gives way to the frame, and the page says it has painted its chrome.
  await page.waitForFunction(() => document.querySelector(".drawing-holder")?.dataset.mode === "hidden");
  await page.waitForFunction(() =>
    window.__mock.callsOf("show_capture_window").some((c) => c.args.framePainted === true && c.args.generation === 5),
  );

  await page.mouse.move(300, 150);
  await page.mouse.down();
  await page.mouse.move(400, 250, { steps: 4 });
  await page.mouse.move(500, 300, { steps: 4 });
  await page.mouse.up();
  await page.locator(".capture-actions").waitFor();
  assert.equal(await page.textContent(".capture-size"), "200 × 150");

  const pixels = await screenshotPixels(page, {
    insideLeft: [350, 200],
    insideRight: [450, 200],
    outsideLeft: [100, 500],
    outsideRight: [700, 100],
    border: [300, 200],
    marker: [0, 0],
    besideMarker: [5, 0],
  });
  // Inside the selection the page is see-through (here the browser's own backdrop shows); around
  // it, that backdrop shaded.
  const backdrop = pixels.insideLeft;
  const shaded = (rgb) => rgb.map((v) => Math.round(v * 0.54));
  const near = (got, want) => got.every((v, i) => Math.abs(v - want[i]) <= 2);
  assert.deepEqual(pixels.insideRight, backdrop);
  assert.ok(near(pixels.outsideLeft, shaded(backdrop)), `outside ${pixels.outsideLeft} over ${backdrop}`);
  assert.ok(near(pixels.outsideRight, shaded(backdrop)), `outside ${pixels.outsideRight} over ${backdrop}`);
  // Capture 5's marker, exactly: the native side compares these colours.
  assert.deepEqual(pixels.marker, [0, 5, 5]);
  assert.ok(near(pixels.besideMarker, shaded(backdrop)), `beside the marker ${pixels.besideMarker}`);
  assert.ok(pixels.border.every((v) => v > 230), `border ${pixels.border}`);

  const bar = await page.locator(".capture-actions").boundingBox();
  assert.equal(Math.round(bar.y), 308, "8 px below the selection");
  await page.click('[data-action="copy"]');
  await waitCalls("capture_copy", 1);
  assert.deepEqual((await calls("capture_copy"))[0].selection, { x: 300, y: 150, width: 200, height: 150 });
  assert.deepEqual(problems, []);
  await page.close();
});
