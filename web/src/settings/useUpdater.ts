import { useEffect, useState } from "preact/hooks";
import { Updater, type UpdaterSnapshot } from "./updater";

export const updater = new Updater();

/** The page's one update state; the calling component renders again on every change. */
export function useUpdater(shared: Updater = updater): UpdaterSnapshot & { updater: Updater } {
  const [snapshot, setSnapshot] = useState(shared.snapshot);
  useEffect(() => {
    setSnapshot(shared.snapshot);
    return shared.subscribe(() => setSnapshot(shared.snapshot));
  }, [shared]);
  return { ...snapshot, updater: shared };
}
