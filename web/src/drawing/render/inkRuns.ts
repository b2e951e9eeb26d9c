// The ink of an RGBA image as runs along its rows: only pixels that show go to the capture, so a
// stroke across the screen costs what its pixels cost, not what its bounding box costs.

/** A transparent stretch at least this long ends a run; shorter ones travel inside it. */
export const RUN_GAP = 8;

/**
 * Packs the visible pixels of RGBA `data` (`width` × `height`): a u32 count of runs, each run as
 * u32 row, first column and length, then the runs' RGBA in that order (u32 in the machine's byte
 * order: both ends run on it). `pixels` is how many pixels the runs carry.
 */
export function packInkRuns(data: Uint8ClampedArray, width: number, height: number): { bytes: Uint8Array; pixels: number } {
  // Little-endian words: alpha is the top byte, so a visible pixel is at least 1 << 24.
  const px = new Uint32Array(data.buffer, data.byteOffset, width * height);
  const VISIBLE = 0x1000000;
  const runs: number[] = [];
  let pixels = 0;
  for (let y = 0; y < height; y++) {
    const row = y * width;
    let x = 0;
    while (x < width) {
      while (x < width && px[row + x] < VISIBLE) x++;
      if (x === width) break;
      const start = x;
      let end = ++x;
      for (; x < width && x - end < RUN_GAP; x++) if (px[row + x] >= VISIBLE) end = x + 1;
      runs.push(y, start, end - start);
      pixels += end - start;
    }
  }
  const head = 1 + runs.length;
  const bytes = new Uint8Array(head * 4 + pixels * 4);
  const words = new Uint32Array(bytes.buffer, 0, head);
  words[0] = runs.length / 3;
  words.set(runs, 1);
  let at = head * 4;
  for (let i = 0; i < runs.length; i += 3) {
    const from = (runs[i] * width + runs[i + 1]) * 4;
    const length = runs[i + 2] * 4;
    bytes.set(data.subarray(from, from + length), at);
    at += length;
  }
  return { bytes, pixels };
}
