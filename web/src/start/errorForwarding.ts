import { journal } from "../diagnostics/journal";

const MAX_CHARS = 160;

/** Text of one value: an error's message (its name when empty), a text as is, else JSON. */
export function describe(value: unknown): string {
  if (value instanceof Error) return value.message || value.name;
  if (typeof value === "string") return value;
  try {
    const json = JSON.stringify(value);
    if (json !== undefined) return json;
  } catch {
    // cyclic or BigInt: fall back to the plain form
  }
  return String(value);
}

/**
 * The first line, at most 160 characters: a longer one keeps 159 and gets "…". Characters are
 * code points, so a cut never splits a surrogate pair.
 */
function shorten(text: string): string {
  const newline = text.indexOf("\n");
  let line = newline < 0 ? text : text.slice(0, newline);
  if (newline >= 0 && line.endsWith("\r")) line = line.slice(0, -1);
  let count = 0;
  let cut = -1;
  for (let i = 0; i < line.length; i++) {
    const unit = line.charCodeAt(i);
    if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < line.length) {
      const next = line.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) i++;
    }
    count++;
    if (count === MAX_CHARS - 1) cut = i + 1;
    if (count > MAX_CHARS) return line.slice(0, cut) + "…";
  }
  return line;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message || error.name : describe(error);
}

const INSTALLED = Symbol.for("scorvel.errorForwarding");

type PageWindow = Window & typeof globalThis;
type Marked = PageWindow & { [INSTALLED]?: true };

/**
 * Sends console errors, uncaught errors and unhandled rejections to the diagnostic journal.
 * Installing twice in one page does nothing.
 */
export function installErrorForwarding(target: PageWindow = window): void {
  const marked = target as Marked;
  if (marked[INSTALLED]) return;
  marked[INSTALLED] = true;

  const browserError = target.console.error;
  target.console.error = function (...values: unknown[]) {
    browserError.apply(this, values);
    try {
      const message = values.length === 0 ? "(no message)" : shorten(values.map(describe).join(" "));
      journal("console", message, undefined, "error");
    } catch {
      // forwarding must never disturb the caller
    }
  };

  target.addEventListener("error", (event: Event) => {
    try {
      const e = event as Partial<ErrorEvent>;
      let message: string;
      if (e.error instanceof Error) message = shorten(e.error.message || e.error.name);
      else message = shorten(typeof e.message === "string" ? e.message : "") || "uncaught error";
      const detail: { source?: string; line?: number; col?: number } = {};
      if (e.filename) detail.source = e.filename;
      if (e.lineno) detail.line = e.lineno;
      if (e.colno) detail.col = e.colno;
      journal("runtime", message, detail, "error");
    } catch {
      // ignored, as above
    }
  });

  target.addEventListener("unhandledrejection", (event: Event) => {
    try {
      const reason = (event as PromiseRejectionEvent).reason;
      journal("runtime", `unhandledrejection: ${shorten(errorText(reason))}`, undefined, "error");
    } catch {
      // ignored, as above
    }
  });
}
