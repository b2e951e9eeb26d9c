/**
 * Address of an image served by the native "tindrelo" scheme. The whole path goes into one
 * encoded segment; the native handler percent-decodes everything after the leading "/".
 */
export function imageUrl(path: string): string {
  return "tindrelo://localhost/" + encodeURIComponent(path);
}
