// The native side names some failures with fixed texts of its own (in Chinese, whatever the
// interface's language); a page shows them through its texts, in the page's language.
import { t } from "./index";

/**
 * Every fixed native text that reaches a page, and the key of its text here. A trailing "{}"
 * stands for the detail the native side appends; the text shows it as "{detail}".
 */
export const NATIVE_TEXT_KEYS: Readonly<Record<string, string>> = {
  // follow
  "已有跟随会话进行中": "follow.busy",
  "请点击其他应用的窗口": "follow.ownWindow",
  "未找到目标窗口": "follow.noWindow",
  "无法读取目标窗口矩形": "follow.noRect",
  "无法监视鼠标点击": "follow.watchFailed",
  // snapshots
  "快照不存在或已被清理": "snapshots.notFound",
  "快照文件缺失": "snapshots.fileMissing",
  "快照读取失败: {}": "snapshots.readFailed",
};

const DETAIL = "{}";

/** The key and detail of a fixed native text, or null for any other text. */
export function nativeTextKey(text: string): { key: string; detail?: string } | null {
  const exact = NATIVE_TEXT_KEYS[text];
  if (exact !== undefined) return { key: exact };
  for (const [native, key] of Object.entries(NATIVE_TEXT_KEYS)) {
    if (!native.endsWith(DETAIL)) continue;
    const prefix = native.slice(0, -DETAIL.length);
    if (text.startsWith(prefix)) return { key, detail: text.slice(prefix.length) };
  }
  return null;
}

/** A native failure as the user reads it: a fixed native text in the page's language, any other as it stands. */
export function nativeErrorText(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  const found = nativeTextKey(text);
  if (!found) return text;
  return found.detail === undefined ? t(found.key) : t(found.key, { detail: found.detail });
}
