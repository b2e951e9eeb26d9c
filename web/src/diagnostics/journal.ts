import { invoke } from "../bridge";
import { ignoreFailure } from "../page/failures";

export type JournalLevel = "info" | "warn" | "error";

/** A diagnostic event as the native journal stores it. */
export interface JournalEvent {
  ts: number;
  level: JournalLevel;
  category: string;
  message: string;
  detail?: unknown;
}

const REPLACEMENT = "\uFFFD";

/** `text` with every unpaired surrogate replaced, so it always encodes as UTF-8. */
function wellFormed(text: string): string {
  let out = "";
  let from = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0xd800 || unit > 0xdfff) continue;
    if (unit <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        i++;
        continue;
      }
    }
    out += text.slice(from, i) + REPLACEMENT;
    from = i + 1;
  }
  return from === 0 ? text : out + text.slice(from);
}

// The detail as plain JSON data with well-formed texts (keys included): the native reader
// refuses a lone surrogate escape, which would lose the whole event.
function plainDetail(detail: unknown): unknown {
  const json = JSON.stringify(detail);
  if (json === undefined) return undefined;
  return cleanTexts(JSON.parse(json));
}

function cleanTexts(value: unknown): unknown {
  if (typeof value === "string") return wellFormed(value);
  if (Array.isArray(value)) return value.map(cleanTexts);
  if (value !== null && typeof value === "object") {
    const out: Record<string, unknown> = {};
    for (const [key, inner] of Object.entries(value)) out[wellFormed(key)] = cleanTexts(inner);
    return out;
  }
  return value;
}

/**
 * Writes an event to the program's diagnostic journal. Does nothing outside the desktop shell;
 * returns at once and never throws or logs, so error forwarding can call it without looping.
 */
export function journal(category: string, message: string, detail?: unknown, level: JournalLevel = "info"): void {
  try {
    if (typeof window === "undefined" || !window.__SCORVEL_IPC__) return;
    const event: JournalEvent = {
      ts: Date.now(),
      level,
      category: wellFormed(String(category)),
      message: wellFormed(String(message)),
    };
    const plain = detail === undefined ? undefined : plainDetail(detail);
    if (plain !== undefined) event.detail = plain;
    void ignoreFailure(invoke("append_diagnostic_event", { event }));
  } catch {
    // a detail that cannot be written as JSON, or a dead host: the event is dropped
  }
}

export function journalSession(message: string, detail?: unknown, level: JournalLevel = "info"): void {
  journal("session", message, detail, level);
}

export function journalAction(message: string, detail?: unknown, level: JournalLevel = "info"): void {
  journal("action", message, detail, level);
}
