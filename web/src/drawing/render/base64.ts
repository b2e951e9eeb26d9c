// Standard Base64 of raw bytes as one continuous text. The binary string is built in blocks
// (argument lists have limits), but encoded once, so no padding lands inside the text.

const BLOCK = 32_768;

export function bytesToBase64(bytes: Uint8Array | Uint8ClampedArray): string {
  const parts: string[] = [];
  for (let i = 0; i < bytes.length; i += BLOCK) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + BLOCK) as unknown as number[]));
  }
  return btoa(parts.join(""));
}
