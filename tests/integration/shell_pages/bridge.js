import { call, label, on } from "/probe.js";

function loadImage(url) {
  return new Promise((resolve) => {
    const image = new Image();
    image.crossOrigin = "anonymous";
    image.onload = () => {
      const canvas = document.createElement("canvas");
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const context = canvas.getContext("2d");
      context.drawImage(image, 0, 0);
      try {
        resolve({ width: image.naturalWidth, pixel: [...context.getImageData(0, 0, 1, 1).data] });
      } catch (error) {
        resolve({ width: image.naturalWidth, error: String(error) });
      }
    };
    image.onerror = () => resolve({ error: "image did not load" });
    image.src = url;
  });
}

async function main() {
  const report = {
    label,
    secure: window.isSecureContext,
    coalesced: typeof PointerEvent === "function" && typeof PointerEvent.prototype.getCoalescedEvents === "function",
  };
  report.echo = await call("echo", { text: "hi" });
  try {
    await call("missing_command");
  } catch (error) {
    report.missing = error;
  }
  report.version = await call("plugin:app|version");
  await on("ping", (payload) => call("pong", { payload }));
  // Long texts whose pieces end inside a surrogate pair, or inside a pair shifted by one.
  await on("send-long", ({ pairs }) => {
    for (const lead of ["", "a"]) call("long", { text: lead + "é漢" + "\u{1F600}".repeat(pairs) + "end" });
    call("after-long");
  });
  window.addEventListener("probe-dom-event", (event) => call("dom-event", { detail: event.detail }));
  report.image = await loadImage("tindrelo://localhost/" + encodeURIComponent("/tmp/Tindrelo/pin-1.png"));
  await call("ready", report);

  // Leaving the page is refused before anything is fetched: the page stays and can still say so.
  const before = location.href;
  location.href = "tindrelo://localhost/navigated";
  setTimeout(() => call("still-here", { before, after: location.href }), 300);
}

main().catch((error) => call("page-error", { error: String(error) }));
