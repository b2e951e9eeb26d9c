#!/usr/bin/env node
// Runs the drawing engine benchmarks in Chromium (playwright-core) and in WebKitGTK (a small
// web-view program under Xvfb) and prints their medians. Not part of scripts/test.
//   node bench/drawing/run.mjs [chromium] [webkit] [redo]   (redo: only the redo figures)
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = fileURLToPath(new URL(".", import.meta.url));
const webDir = join(here, "../../web");
const requireWeb = createRequire(join(webDir, "package.json"));
const { build } = await import(pathToFileURL(requireWeb.resolve("vite")).href);
const playwright = await import(pathToFileURL(requireWeb.resolve("playwright-core")).href);
const chromium = playwright.chromium ?? playwright.default.chromium;

const which = process.argv.slice(2).filter((a) => a !== "redo");
const redoOnly = process.argv.includes("redo");
const want = (name) => which.length === 0 || which.includes(name);
const work = mkdtempSync(join(tmpdir(), "scorvel-drawing-bench-"));

async function page() {
  const result = await build({
    configFile: false,
    root: here,
    logLevel: "silent",
    build: { write: false, minify: true, lib: { entry: join(here, "bench.ts"), formats: ["iife"], name: "DrawingBench" } },
  });
  const code = (Array.isArray(result) ? result : [result])[0].output[0].code;
  const file = join(work, "bench.html");
  writeFileSync(file, `<!doctype html><meta charset="utf-8"><body style="margin:0"><script>${code.replace(/<\/script/g, "<\\/script")}</script>`);
  return pathToFileURL(file).href + (redoOnly ? "?redo" : "");
}

async function inChromium(url) {
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
  });
  try {
    const tab = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await tab.goto(url);
    await tab.waitForFunction(() => window.__benchResult !== undefined, null, { timeout: 900_000, polling: 500 });
    return await tab.evaluate(() => window.__benchResult);
  } finally {
    await browser.close();
  }
}

function inWebKit(url) {
  const binary = join(work, "webkit_runner");
  const flags = execFileSync("pkg-config", ["--cflags", "--libs", "webkit2gtk-4.1", "gtk+-3.0"], { encoding: "utf8" }).trim().split(/\s+/);
  execFileSync("g++", ["-std=c++2b", "-O2", join(here, "webkit_runner.cpp"), "-o", binary, ...flags], { stdio: "inherit" });
  const run = spawnSync("xvfb-run", ["-a", "-s", "-screen 0 1920x1080x24", binary, url], {
    encoding: "utf8",
    env: { ...process.env, GSETTINGS_BACKEND: "memory", NO_AT_BRIDGE: "1" },
    timeout: 1_000_000,
  });
  const line = run.stdout.split("\n").find((l) => l.startsWith("{"));
  if (!line) throw new Error(`WebKitGTK gave no result: ${run.stderr.slice(-2000)}`);
  return JSON.parse(line);
}

const fmt = (v) => (typeof v === "number" ? v.toFixed(3) : typeof v === "object" ? JSON.stringify(v, (_, x) => (typeof x === "number" ? Number(x.toFixed(3)) : x)) : String(v));

try {
  const url = await page();
  const results = {};
  if (want("chromium")) results.chromium = await inChromium(url);
  if (want("webkit")) results.webkit = inWebKit(url);
  for (const [browser, figures] of Object.entries(results)) {
    console.log(`\n${browser}: ${figures.userAgent ?? ""}`);
    for (const [name, value] of Object.entries(figures)) if (name !== "userAgent") console.log(`  ${name.padEnd(24)} ${fmt(value)}`);
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
