/**
 * Address of an image served by the native "tindrelo" scheme. The whole path goes into one
 * encoded segment; the native handler percent-decodes everything after the leading "/".
 * A test host may name another base (`imageBase`) that serves the same files.
 */
export function imageUrl(path: string): string {
  const base = typeof window === "undefined" ? undefined : window.__SCORVEL_IPC__?.imageBase;
  return (typeof base === "string" ? base : "tindrelo://localhost/") + encodeURIComponent(path);
}
