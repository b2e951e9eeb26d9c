// A pin window's page in chromium with the mock host: the image inside its coloured margin with
// the glow, read back from a screenshot of the page.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";
import { IMAGE_BASE, pageSuite, screenshotPixels, nativeConfig } from "./support.mjs";

const folder = mkdtempSync(join(tmpdir(), "Tindrelo-e2e-"));
after(() => rmSync(folder, { recursive: true, force: true }));
const suite = pageSuite({ imageFolder: folder });

// 120 × 80: red on the left half, blue on the right.
const IMAGE = `<svg xmlns="http://www.w3.org/2000/svg" width="120" height="80">
  <rect width="60" height="80" fill="#dc1e28"/><rect x="60" width="60" height="80" fill="#143ce6"/></svg>`;

// The page reads the pin's file through the image scheme (served here from the folder), not as a
// data address.
test("a pin page shows its image inside the margin and asks for its window once", async () => {
  const file = join(folder, "pin-4.svg");
  writeFileSync(file, IMAGE);
  const page = await suite.browser.context.newPage();
  await page.setViewportSize({ width: 144, height: 104 });
  const problems = [];
  page.on("console", (msg) => {
    if (msg.type() === "error") problems.push(msg.text());
  });
  await page.addInitScript(
    `${suite.mockScript}
    window.__mock = ScorvelMock.installMockBridge({ label: "pin-4", imageBase: ${JSON.stringify(IMAGE_BASE)}, handlers: {
      get_config: () => (${JSON.stringify(nativeConfig({ general: { locale: "en" } }))}),
      get_pin_image: () => ({ label: "pin-4", path: ${JSON.stringify(file)}, width: 120, height: 80, background: "#1e2a3b", pad: 12 }),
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
  assert.equal(await page.evaluate(() => window.__mock.callsOf("get_pin_data_url").length), 0);
  await page.close();
});
