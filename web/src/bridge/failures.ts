// The one place where a page lets a failure pass without a word. Which failures may stands in
// web/src/README.md ("Failures"); every other one is written once with console.error.

/** Drops the failure of `work`, an expected and harmless one; resolves once `work` has settled. */
export function ignoreFailure(work: Promise<unknown>): Promise<void> {
  return work.then(
    () => {},
    () => {},
  );
}

/** The answer of `work`, or `fallback` when it fails: a missing answer that has a default. */
export function answerOr<T, F>(work: Promise<T>, fallback: F): Promise<T | F> {
  return work.catch(() => fallback);
}
