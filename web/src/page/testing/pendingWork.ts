// For page tests: lets the frames and timers the page still has pending run to their end (the
// test environment's own wait), before a test takes away what they use.
export function pendingWorkDone(): Promise<void> {
  return (window as unknown as { happyDOM: { waitUntilComplete(): Promise<void> } }).happyDOM.waitUntilComplete();
}
