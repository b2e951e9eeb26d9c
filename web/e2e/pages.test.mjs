import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, mockHostScript, serveDist } from "./support.mjs";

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

test("the toolbar route mounts and talks to the host through the bridge", async () => {
  const page = await browser.context.newPage();
  const problems = [];
  page.on("console", (msg) => {
    if (msg.type() === "error") problems.push(`console: ${msg.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`page: ${error.message}`));
  page.on("requestfailed", (req) => problems.push(`request: ${req.url()}`));

  await page.addInitScript(
    `${mockScript}
    window.__mock = ScorvelMock.installMockBridge({
      label: "toolbar",
      handlers: { "plugin:app|version": () => "1.2.11" },
    });`,
  );
  await page.goto(`${server.origin}/#toolbar`);

  await page.locator('main[data-route="toolbar"]').waitFor();
  assert.equal(await page.locator('[data-testid="version"]').textContent(), "1.2.11");
  const calls = await page.evaluate(() => window.__mock.calls);
  assert.deepEqual(calls, [{ cmd: "plugin:app|version", args: {} }]);

  assert.deepEqual(problems, []);
  await page.close();
});
