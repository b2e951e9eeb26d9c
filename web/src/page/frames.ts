/** What a frame wait needs of the page's window. */
export interface FrameClock {
  requestAnimationFrame(callback: FrameRequestCallback): number;
  cancelAnimationFrame(handle: number): void;
  setTimeout(callback: () => void, ms: number): number;
  clearTimeout(handle: number): void;
}

/**
 * Resolves after `frames` animation frames, or after `timeoutMs` when that comes first: a hidden
 * window gets no frames at all. Without a time-out it waits for the frames however long they take.
 */
export function waitForFrames(frames: number, timeoutMs?: number, clock: FrameClock = window as unknown as FrameClock): Promise<void> {
  return new Promise((resolve) => {
    let frame = 0;
    let timer = 0;
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      if (frame) clock.cancelAnimationFrame(frame);
      if (timer) clock.clearTimeout(timer);
      resolve();
    };
    let left = Math.max(1, Math.floor(frames));
    const step = () => {
      frame = 0;
      if (--left <= 0) finish();
      else frame = clock.requestAnimationFrame(step);
    };
    if (timeoutMs !== undefined) timer = clock.setTimeout(finish, timeoutMs);
    frame = clock.requestAnimationFrame(step);
  });
}
