// A pin window's page in chromium with the mock host: the image inside its coloured margin with
// the glow, read back from a screenshot of the page.
import assert from "node:assert/strict";
import { test } from "node:test";
import { pageSuite, screenshotPixels, nativeConfig } from "./support.mjs";

const suite = pageSuite();

// 120 × 80: red on the left half, blue on the right.
const IMAGE = `<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80">
  <rect width="60" height="80" fill="#dc1e28"/><rect x="60" width="60" height="80" fill="#143ce6"/></svg>`;

test("a pin page shows its image inside the margin and asks for its window once", async () => {
  const page = await suite.browser.context.newPage();
  await page.setViewportSize({ width: 144, height: 104 });
  const problems = [];
  page.on("console", (msg) => {
    if (msg.type() === "error") problems.push(msg.text());
  });
  await page.addInitScript(
    `${suite.mockScript}
    window.__mock = ScorvelMock.installMockBridge({ label: "pin-4", handlers: {
      get_config: () => (${JSON.stringify(nativeConfig({ general: { locale: "en" } }))}),
      get_pin_image: () => ({ label: "pin-4", path: "/tmp/pin-4.png", width: 120, height: 80, background: "#1e2a3b", pad: 12 }),
      get_pin_data_url: () => "data:image/svg+xml;base64," + btoa(${JSON.stringify(IMAGE)}),
      show_pin_window: () => null,
    } });`,
  );
  await page.goto(`${suite.server.origin}/#pin/pin-4`);
  await page.waitForFunction(() => window.__mock.callsOf("show_pin_window").length === 1);

  const pixels = await screenshotPixels(page, { left: [40, 52], right: [104, 52], corner: [1, 1], glow: [11, 52] });

  assert.deepEqual(pixels.size, [144, 104]);
  assert.deepEqual(pixels.left, [220, 30, 40]);
  assert.deepEqual(pixels.right, [20, 60, 230]);
  // The margin is transparent apart from the blue glow that hugs the surface.
  const [r, g, b] = pixels.glow;
  assert.ok(b > r && b > g, `glow ${pixels.glow}`);
  assert.deepEqual(problems, []);
  await page.close();
});
