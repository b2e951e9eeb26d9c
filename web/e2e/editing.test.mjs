// The overlay's editing tools in chromium with the mock host: the text editor over rotated and
// stretched text, the right-button eraser, and the toolbar pop-up at a monitor's edge.
import assert from "node:assert/strict";
import { test } from "node:test";
import { pageSuite, nativeConfig } from "./support.mjs";

const suite = pageSuite();

async function openOverlay(handlers = "") {
  const page = await suite.browser.context.newPage();
  await page.setViewportSize({ width: 800, height: 600 });
  const config = nativeConfig({ general: { locale: "en" } });
  await page.addInitScript(
    `${suite.mockScript}
    window.__mock = ScorvelMock.installMockBridge({ label: "overlay", handlers: {
      get_config: () => (${JSON.stringify(config)}),
      capture_is_active: () => false,
      append_diagnostic_event: () => null,
      raise_toolbar: () => null,
      set_whiteboard_mode: () => null,
      get_overlay_pointer_position: () => ({ x: 0, y: 0 }),
      ${handlers}
    } });
    window.alphaBox = (threshold) => {
      const canvas = document.querySelector('canvas[data-canvas="history"]');
      const { width, height } = canvas;
      const data = canvas.getContext("2d").getImageData(0, 0, width, height).data;
      let box = null;
      for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) {
        if (data[(y * width + x) * 4 + 3] <= threshold) continue;
        box = box ? { x1: Math.min(box.x1, x), y1: Math.min(box.y1, y), x2: Math.max(box.x2, x), y2: Math.max(box.y2, y) } : { x1: x, y1: y, x2: x, y2: y };
      }
      return box;
    };
    window.inkedPixels = () => {
      const canvas = document.querySelector('canvas[data-canvas="history"]');
      const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
      let n = 0;
      for (let i = 3; i < data.length; i += 4) if (data[i]) n++;
      return n;
    };`,
  );
  await page.goto(`${suite.server.origin}/`);
  await page.waitForFunction(() => window.__mock.listenerIds("toolbar-action").length === 1);
  await page.waitForFunction(() => window.__mock.callsOf("get_config").length > 0);
  await page.evaluate(() => window.__mock.emitFromNative("overlay-mode-changed", "drawing"));
  await page.waitForFunction(() => document.querySelector('[data-view="drawing"]').dataset.mode === "drawing");
  /** Presses, waits until the page acted on the press (it holds the pointer), moves in steps and releases. */
  const drag = async (from, to, { button = "left", steps = 8 } = {}) => {
    await page.mouse.move(from.x, from.y);
    await page.mouse.down({ button });
    if (button === "left") await page.waitForFunction(() => document.querySelector('canvas[data-canvas="preview"]').hasPointerCapture(1));
    for (let i = 1; i <= steps; i++) await page.mouse.move(from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps);
    await page.mouse.up({ button });
  };
  const journalled = (message) =>
    page.evaluate((m) => window.__mock.callsOf("append_diagnostic_event").map((c) => c.args.event).filter((e) => e.message === m), message);
  return { page, drag, journalled };
}

test("the editor over rotated and stretched text covers the painted text within 1 px", async () => {
  const { page, drag, journalled } = await openOverlay();
  try {
    await page.keyboard.press("t");
    await page.mouse.dblclick(200, 200);
    await page.waitForSelector("textarea[data-text-input]", { state: "attached" });
    await page.keyboard.type("Hello 你好");
    await page.keyboard.press("Control+Enter");
    await page.waitForFunction(() => !document.querySelector("textarea[data-text-input]") && window.inkedPixels() > 0);

    // The text's frame, as the engine lays it out: 16 px text, line height 21.
    const width = await page.evaluate(() => {
      const ctx = document.createElement("canvas").getContext("2d");
      ctx.font = '16px "Microsoft YaHei", "PingFang SC", system-ui, sans-serif';
      return ctx.measureText("Hello 你好").width;
    });
    const cx = 202 + width / 2;
    const cy = 200;
    await page.keyboard.press("v");
    await drag({ x: cx, y: cy }, { x: cx, y: cy }, { steps: 1 });
    // Turn by 30° with the rotation handle 28 px above the frame.
    const r = 10.5 + 28;
    const turn = (30 * Math.PI) / 180;
    await drag({ x: cx, y: cy - r }, { x: cx + r * Math.sin(turn), y: cy - r * Math.cos(turn) }, { steps: 12 });
    await page.waitForFunction(() => window.__mock.callsOf("append_diagnostic_event").length > 0);
    // Stretch: the bottom-right corner pulled 60 px further along the turned text line.
    const corner = { x: cx + (width / 2) * Math.cos(turn) - 10.5 * Math.sin(turn), y: cy + (width / 2) * Math.sin(turn) + 10.5 * Math.cos(turn) };
    await drag(corner, { x: corner.x + 60 * Math.cos(turn), y: corner.y + 60 * Math.sin(turn) }, { steps: 12 });
    const painted = await page.evaluate(() => window.alphaBox(64));
    assert.ok(painted && painted.x2 - painted.x1 > width, `stretched text is wider than it was: ${JSON.stringify(painted)}`);

    await page.mouse.dblclick(cx + 20, cy + 10);
    await page.waitForSelector("textarea[data-text-input]", { state: "attached" });
    await page.waitForFunction(() => window.inkedPixels() === 0);
    // Only the text counts: no caret, and no toast still showing at the bottom (a quick run
    // takes the picture while the last one is up).
    await page.addStyleTag({
      content: "textarea[data-text-input]{caret-color:transparent !important} [data-overlay-messages]{visibility:hidden !important}",
    });
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const shot = (await page.screenshot({ type: "png" })).toString("base64");
    const shown = await page.evaluate(async (png) => {
      const img = new Image();
      img.src = `data:image/png;base64,${png}`;
      await img.decode();
      const canvas = document.createElement("canvas");
      canvas.width = img.width;
      canvas.height = img.height;
      const ctx = canvas.getContext("2d");
      ctx.drawImage(img, 0, 0);
      const data = ctx.getImageData(0, 0, img.width, img.height).data;
      let box = null;
      for (let y = 0; y < img.height; y++) for (let x = 0; x < img.width; x++) {
        // Red text on the white page: green and blue fall with the text's coverage (more than 25% here).
        const i = (y * img.width + x) * 4;
        if (data[i + 1] >= 192 || data[i + 2] >= 192) continue;
        box = box ? { x1: Math.min(box.x1, x), y1: Math.min(box.y1, y), x2: Math.max(box.x2, x), y2: Math.max(box.y2, y) } : { x1: x, y1: y, x2: x, y2: y };
      }
      return box;
    }, shot);
    for (const side of ["x1", "y1", "x2", "y2"]) {
      assert.ok(Math.abs(shown[side] - painted[side]) <= 1, `${side}: editor ${JSON.stringify(shown)} vs painted ${JSON.stringify(painted)}`);
    }
    // Esc keeps the text as it stands.
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => window.inkedPixels() > 0);
    assert.equal((await journalled("text box cancelled")).length, 0, "the editor's own Esc does not reach the page's key map");
  } finally {
    await page.close();
  }
});

test("Chinese text renders with the text font (no missing-glyph boxes)", async () => {
  const { page } = await openOverlay();
  try {
    // A glyph the fonts lack is drawn as the same box whatever the character; 你 and 好 must differ.
    const same = await page.evaluate(() => {
      const draw = (ch) => {
        const canvas = document.createElement("canvas");
        canvas.width = canvas.height = 32;
        const ctx = canvas.getContext("2d");
        ctx.font = '24px "Microsoft YaHei", "PingFang SC", system-ui, sans-serif';
        ctx.fillText(ch, 2, 26);
        return Array.from(ctx.getImageData(0, 0, 32, 32).data).join(",");
      };
      return draw("你") === draw("好");
    });
    assert.equal(same, false);
  } finally {
    await page.close();
  }
});

test("a right-button drag erases with any tool and gives the pen back on release", async () => {
  const { page, drag, journalled } = await openOverlay();
  try {
    await drag({ x: 100, y: 300 }, { x: 500, y: 300 });
    await page.waitForFunction(() => window.inkedPixels() > 0);
    const before = await page.evaluate(() => window.inkedPixels());
    await drag({ x: 300, y: 250 }, { x: 300, y: 350 }, { button: "right" });
    await page.waitForFunction(async () => (await window.__mock.callsOf("append_diagnostic_event")).some((c) => c.args.event.message === "stroke end" && c.args.event.detail.reason === "rmb-erase"));
    const after = await page.evaluate(() => window.inkedPixels());
    assert.ok(after < before, `the cut took ink away: ${before} -> ${after}`);
    assert.deepEqual((await journalled("rmb erase start")).map((e) => e.detail), [{ toolBefore: "pen" }]);
    // The pen is back: a left drag inks again.
    await drag({ x: 100, y: 450 }, { x: 500, y: 450 });
    await page.waitForFunction((n) => window.inkedPixels() > n, after);
  } finally {
    await page.close();
  }
});

test("the toolbar pop-up opened at a monitor's corner stays 12 px inside it", async () => {
  const { page } = await openOverlay(`
      get_overlay_monitor_logical_bounds: () => ({ left: 1920, top: 0, width: 800, height: 600 }),
      set_toolbar_popup: () => null,`);
  try {
    await page.evaluate(() => window.__mock.handle("get_overlay_pointer_position", () => ({ x: 795, y: 597 })));
    await page.keyboard.press("Space");
    await page.waitForFunction(() => window.__mock.callsOf("set_toolbar_popup").length > 0);
    const [call] = await page.evaluate(() => window.__mock.callsOf("set_toolbar_popup").map((c) => c.args));
    assert.deepEqual(call, { visible: true, x: 1920 + 800 - 320 - 12, y: 600 - 234 - 12, width: 320, height: 234 });
    await page.keyboard.press("Space");
    await page.waitForFunction(() => window.__mock.callsOf("set_toolbar_popup").length > 1);
    const last = await page.evaluate(() => window.__mock.callsOf("set_toolbar_popup").at(-1).args);
    assert.deepEqual(last, { visible: false, x: null, y: null });
  } finally {
    await page.close();
  }
});
