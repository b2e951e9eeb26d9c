// Shared pieces of the browser suite: a static server for dist/, the mock host as an init
// script, and Debian's chromium through playwright-core.
import { createServer } from "node:http";
import { readFileSync } from "node:fs";
import { mkdtemp, readFile, rm, stat } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, normalize, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { chromium } from "playwright-core";
import { build } from "vite";

const webDir = fileURLToPath(new URL("..", import.meta.url));
export const distDir = join(webDir, "dist");

const defaultConfig = JSON.parse(readFileSync(join(webDir, "src/config/testing/defaultConfig.json"), "utf8"));

/**
 * The configuration as `get_config` sends it (the native side's own output for the defaults),
 * with some keys of its parts changed.
 */
export function nativeConfig({ general = {}, shortcuts = {}, ui = {} } = {}) {
  const base = structuredClone(defaultConfig);
  return {
    ...base,
    general: { ...base.general, ...general },
    shortcuts: { ...base.shortcuts, ...shortcuts },
    ui: { ...base.ui, ...ui },
  };
}

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".json": "application/json",
  ".woff2": "font/woff2",
};

/** Where the mock host's image addresses point (its `imageBase`), in place of the "tindrelo" scheme. */
export const IMAGE_BASE = "/__tindrelo/";

/**
 * Serves dist/ on 127.0.0.1 at a free port; unknown paths get the start page, as the host does.
 * Image addresses (`IMAGE_BASE` and an encoded full path) serve files of `imageFolder`, as the
 * native scheme serves the program's temporary images.
 */
export async function serveDist({ imageFolder = null } = {}) {
  const index = join(distDir, "index.html");
  try {
    await stat(index);
  } catch {
    throw new Error(`${index} is missing: run "npm run build" before "npm run e2e"`);
  }
  const server = createServer(async (req, res) => {
    const rawPath = new URL(req.url ?? "/", "http://x").pathname;
    if (rawPath.startsWith(IMAGE_BASE)) {
      await serveImage(imageFolder, rawPath.slice(IMAGE_BASE.length), res);
      return;
    }
    const path = decodeURIComponent(rawPath);
    const file = normalize(join(distDir, path));
    let target = index;
    if (file.startsWith(distDir + sep)) {
      try {
        if ((await stat(file)).isFile()) target = file;
      } catch {}
    }
    const body = await readFile(target);
    res.writeHead(200, { "content-type": types[extname(target)] ?? "application/octet-stream" });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

async function serveImage(folder, encoded, res) {
  let file = "";
  try {
    file = decodeURIComponent(encoded);
  } catch {}
  const inside = folder !== null && file !== "" && normalize(file) === file && file.startsWith(folder + sep);
  try {
    if (!inside || !(await stat(file)).isFile()) throw new Error("not served");
    const body = await readFile(file);
    res.writeHead(200, { "content-type": types[extname(file)] ?? "image/bmp", "cache-control": "no-store" });
    res.end(body);
  } catch {
    res.writeHead(inside ? 404 : 403);
    res.end();
  }
}

/** The RGB colours of a screenshot of `page` at the named points ({ name: [x, y] }), and its `size`. */
export async function screenshotPixels(page, points) {
  const shot = (await page.screenshot({ type: "png" })).toString("base64");
  return page.evaluate(
    async ([png, at]) => {
      const image = new Image();
      image.src = `data:image/png;base64,${png}`;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext("2d");
      context.drawImage(image, 0, 0);
      const colours = { size: [image.width, image.height] };
      for (const [name, [x, y]] of Object.entries(at)) colours[name] = [...context.getImageData(x, y, 1, 1).data.slice(0, 3)];
      return colours;
    },
    [shot, points],
  );
}

/** A source module bundled as a classic script that defines the global `name`. */
export async function bundleScript(entry, name) {
  const result = await build({
    configFile: false,
    root: webDir,
    logLevel: "silent",
    build: { write: false, minify: false, lib: { entry: join(webDir, entry), formats: ["iife"], name } },
  });
  const outputs = Array.isArray(result) ? result : [result];
  return outputs[0].output[0].code;
}

/** The mock host from src/bridge/mock.ts, bundled as a script defining `ScorvelMock`. */
export function mockHostScript() {
  return bundleScript("src/bridge/mock.ts", "ScorvelMock");
}

const chromiumArgs = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/** A fresh chromium profile; `close()` shuts the browser and removes the profile. */
export async function launchBrowser() {
  const profile = await mkdtemp(join(tmpdir(), "scorvel-e2e-"));
  let context;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: "/usr/bin/chromium",
      headless: true,
      args: chromiumArgs,
    });
  } catch (error) {
    await rm(profile, { recursive: true, force: true });
    throw error;
  }
  return {
    context,
    close: async () => {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

/**
 * Starts the server, the browser and the mock host script before the file's tests and closes them
 * after; the returned object holds `server`, `browser` and `mockScript` once they are up.
 */
export function pageSuite({ imageFolder = null } = {}) {
  const suite = { server: null, browser: null, mockScript: null };
  before(async () => {
    // Each result is kept as it arrives, so `after` can close whatever started if another failed.
    const started = await Promise.allSettled([
      serveDist({ imageFolder }).then((s) => (suite.server = s)),
      launchBrowser().then((b) => (suite.browser = b)),
      mockHostScript().then((code) => (suite.mockScript = code)),
    ]);
    const failed = started.find((r) => r.status === "rejected");
    if (failed) throw failed.reason;
  });
  after(async () => {
    await suite.browser?.close();
    await suite.server?.close();
  });
  return suite;
}
