// The box of all pixels that are not fully transparent.

export interface PixelBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Box of pixels with alpha above 0 in RGBA `data` of `width` × `height`, or none when all are clear. */
export function alphaBounds(data: Uint8ClampedArray, width: number, height: number): PixelBox | undefined {
  const rowHasInk = (y: number) => {
    for (let i = y * width * 4 + 3, end = (y + 1) * width * 4; i < end; i += 4) if (data[i] !== 0) return true;
    return false;
  };
  let top = 0;
  while (top < height && !rowHasInk(top)) top++;
  if (top === height) return undefined;
  let bottom = height - 1;
  while (bottom > top && !rowHasInk(bottom)) bottom--;
  let left = width;
  let right = -1;
  for (let y = top; y <= bottom; y++) {
    const row = y * width * 4 + 3;
    for (let x = 0; x < left; x++) {
      if (data[row + x * 4] !== 0) {
        left = x;
        break;
      }
    }
    for (let x = width - 1; x > right; x--) {
      if (data[row + x * 4] !== 0) {
        right = x;
        break;
      }
    }
  }
  return { x: left, y: top, width: right - left + 1, height: bottom - top + 1 };
}

/** The box grown by `by` pixels on every side, within the bitmap. */
export function growPixelBox(box: PixelBox, by: number, width: number, height: number): PixelBox {
  const x = Math.max(0, box.x - by);
  const y = Math.max(0, box.y - by);
  return { x, y, width: Math.min(width, box.x + box.width + by) - x, height: Math.min(height, box.y + box.height + by) - y };
}
