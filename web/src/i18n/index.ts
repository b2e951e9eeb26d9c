import { useEffect, useState } from "preact/hooks";
import { en } from "./en";
import { zhCN } from "./zh-CN";

export type Locale = "zh-CN" | "en";

/** A tree of texts: groups hold texts or further groups. */
export interface TextTree {
  readonly [name: string]: string | TextTree;
}

export type TextParams = Readonly<Record<string, string | number>>;

/** The language the user chose explicitly; shared by every window of the web-view profile. */
export const LOCALE_STORAGE_KEY = "tindrelo-locale";

export const availableLocales: readonly Locale[] = ["zh-CN", "en"];

export const textTables: Readonly<Record<Locale, TextTree>> = { "zh-CN": zhCN, en };

export function isLocale(code: unknown): code is Locale {
  return typeof code === "string" && Object.hasOwn(textTables, code);
}

interface StorageLike {
  getItem(key: string): string | null;
}

function readStored(storage: () => StorageLike | null): string | null {
  try {
    return storage()?.getItem(LOCALE_STORAGE_KEY) ?? null;
  } catch {
    return null; // an unreadable storage counts as nothing stored
  }
}

function pageStorage(): Storage | null {
  return typeof localStorage === "undefined" ? null : localStorage;
}

/** The stored choice when it names a table, else Chinese for any "zh" browser, else English. */
export function pickInitialLocale(stored: string | null, browserLanguage: string | undefined): Locale {
  if (isLocale(stored)) return stored;
  if ((browserLanguage ?? "").toLowerCase().startsWith("zh")) return "zh-CN";
  return "en";
}

type Listener = (locale: Locale) => void;

/** The page's current language: one value that every component of the page observes. */
export class LocaleValue {
  private current: Locale;
  private readonly listeners = new Set<Listener>();

  constructor(initial: Locale) {
    this.current = initial;
  }

  get value(): Locale {
    return this.current;
  }

  /** Calls `listener` after every change; returns the function that stops it. */
  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** @internal Switching goes through `setLocale`, `applyConfigLocale` or the storage event. */
  set(next: Locale): void {
    if (next === this.current) return;
    this.current = next;
    for (const listener of [...this.listeners]) listener(next);
  }
}

export const locale = new LocaleValue(
  pickInitialLocale(readStored(pageStorage), typeof navigator === "undefined" ? undefined : navigator.language),
);

// The document's language follows the texts, so CJK text is shaped with Chinese glyph forms.
function reflectLanguage(code: Locale): void {
  if (typeof document !== "undefined") document.documentElement.lang = code;
}
reflectLanguage(locale.value);
locale.subscribe(reflectLanguage);

function lookup(table: TextTree, key: string): string | undefined {
  let node: string | TextTree | undefined = table;
  for (const name of key.split(".")) {
    if (typeof node !== "object" || !Object.hasOwn(node, name)) return undefined;
    node = node[name];
  }
  return typeof node === "string" ? node : undefined;
}

// One pass with a function replacer: a value is inserted as it is ("$&" stays "$&") and is
// never scanned again for markers.
const MARKER = /\{([A-Za-z]+)\}/g;

/** Fills the "{name}" markers of `text`; markers without a parameter stay as written. */
export function fillPlaceholders(text: string, params: TextParams): string {
  return text.replace(MARKER, (marker, name: string) =>
    Object.hasOwn(params, name) ? String(params[name]) : marker,
  );
}

/** The text under `key` in the current language, or the key itself when it names no text. */
export function t(key: string, params?: TextParams): string {
  const table = textTables[locale.value] ?? textTables.en;
  const text = lookup(table, key);
  if (text === undefined) return key;
  return params ? fillPlaceholders(text, params) : text;
}

/**
 * Switches this page to `code` and stores it for every other window. A code naming no table is
 * ignored. A failure to store is thrown after the switch: this page has changed, the others not.
 */
export function setLocale(code: string): void {
  if (!isLocale(code)) return;
  locale.set(code);
  localStorage.setItem(LOCALE_STORAGE_KEY, code);
}

/** Takes the configured language, but only while the user has never chosen one; never stores. */
export function applyConfigLocale(code?: string | null): void {
  if (!isLocale(code)) return;
  if (readStored(pageStorage) !== null) return;
  locale.set(code);
}

/** Follows a choice made in another window; the browser does not send this to the writer. */
export function followStoredLocale(event: Pick<StorageEvent, "key" | "newValue">): void {
  if (event.key === LOCALE_STORAGE_KEY && isLocale(event.newValue)) locale.set(event.newValue);
}

if (typeof window !== "undefined") window.addEventListener("storage", followStoredLocale);

export interface I18n {
  t: typeof t;
  locale: LocaleValue;
  setLocale: typeof setLocale;
  availableLocales: readonly Locale[];
}

const shared: I18n = { t, locale, setLocale, availableLocales };

/** The page's texts; the calling component renders again whenever the language changes. */
export function useI18n(): I18n {
  const [, setSeen] = useState(locale.value);
  useEffect(() => {
    const sync = () => setSeen(locale.value);
    sync(); // a change between render and subscription is not missed
    return locale.subscribe(sync);
  }, []);
  return shared;
}
