import { useEffect, useRef, useState } from "preact/hooks";
import { emit, invoke, NATIVE_EVENTS, PAGE_EVENTS } from "../../bridge";
import { Subscriptions } from "../../page/subscriptions";
import { ignoreFailure } from "../../page/failures";
import { parseActionsJSON } from "../../drawing/model/json";
import { useI18n } from "../../i18n";
import { nativeErrorText } from "../../i18n/nativeTexts";
import { checkAutosave, loadSnapshotRows, readSnapshotData, snapshotTime, type SnapshotMeta, type SnapshotRow } from "../../settings/snapshotRows";

/** A row as the list shows it: a deleted one keeps its place, empty, while the pointer is over the list. */
type ShownRow = SnapshotRow & { removed?: boolean };

export function SnapshotsTab() {
  const { t } = useI18n();
  const [autosave, setAutosave] = useState<SnapshotMeta | null>(null);
  const [rows, setRows] = useState<ShownRow[]>([]);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");
  // The list holds still under the pointer: a row deleted there, or a new list loaded meanwhile,
  // would move another row's buttons under it, and the next click would act on that row. The
  // list closes up once the pointer has left it.
  const pointerOverList = useRef(false);
  const heldList = useRef<SnapshotRow[] | null>(null);
  const deletedMeanwhile = useRef(new Set<number>());
  const showList = (loaded: SnapshotRow[]) => {
    if (pointerOverList.current) heldList.current = loaded;
    else setRows(loaded);
  };
  const pointerLeftList = () => {
    pointerOverList.current = false;
    const held = heldList.current;
    const deleted = deletedMeanwhile.current;
    heldList.current = null;
    deletedMeanwhile.current = new Set();
    setRows((current) => (held ?? current).filter((row) => !(row as ShownRow).removed && !deleted.has(row.id)));
  };

  // The list and the autosave banner as the store has them now: loaded when the tab shows, and
  // again after every save (a restore keeps the drawing it replaces, which may prune an old one,
  // the autosave's among them: the banner goes with its snapshot).
  const load = useRef<(shown: boolean) => Promise<void>>(async () => {});
  useEffect(() => {
    let live = true;
    let generation = 0;
    load.current = async (shown) => {
      const mine = ++generation;
      const current = () => live && mine === generation;
      if (shown) {
        const found = await checkAutosave();
        if (current()) setAutosave(found);
      }
      setBusy(true);
      if (shown) setMessage("");
      try {
        const loaded = await loadSnapshotRows();
        if (current()) {
          showList(loaded);
          setAutosave((banner) => (banner && loaded.some((row) => row.id === banner.id) ? banner : null));
        }
      } catch (error) {
        if (current()) setMessage(nativeErrorText(error));
      } finally {
        if (live) setBusy(false);
      }
    };
    void load.current(true);
    const subs = new Subscriptions();
    void subs.listen<unknown>(NATIVE_EVENTS.snapshotsChanged, () => void load.current(false));
    return () => {
      live = false;
      subs.dispose();
    };
  }, []);

  /** Sends the drawing to the overlay; a drawing that does not parse is reported, not restored. */
  async function sendRestore(id: number, data: string): Promise<boolean> {
    if (!parseActionsJSON(data)) {
      setMessage(t("snapshots.unreadable"));
      return false;
    }
    await emit(PAGE_EVENTS.restoreSnapshot, { data, id });
    setMessage(t("snapshots.restoredHint"));
    return true;
  }

  /** A row's Restore: its drawing is read now, not with the list. */
  async function restore(id: number): Promise<void> {
    setBusy(true);
    try {
      if (!(await sendRestore(id, await readSnapshotData(id)))) return;
    } catch (error) {
      setMessage(nativeErrorText(error));
      return;
    } finally {
      setBusy(false);
    }
    // The banner offers only what was not restored.
    if (autosave?.id === id) dismissAutosave();
    await load.current(false);
  }

  async function restoreAutosave(): Promise<void> {
    if (!autosave) return;
    setBusy(true);
    try {
      if (!(await sendRestore(autosave.id, await readSnapshotData(autosave.id)))) return;
      await invoke("clear_autosave");
      setAutosave(null);
      await load.current(false);
    } catch (error) {
      setMessage(nativeErrorText(error));
      // Its snapshot may be gone meanwhile: the banner then goes.
      await load.current(false);
    } finally {
      setBusy(false);
    }
  }

  function dismissAutosave(): void {
    void ignoreFailure(invoke("clear_autosave"));
    setAutosave(null);
  }

  async function remove(id: number): Promise<void> {
    setBusy(true);
    try {
      await invoke("delete_snapshot", { id });
      if (pointerOverList.current) {
        deletedMeanwhile.current.add(id);
        setRows((current) => current.map((row) => (row.id === id ? { ...row, removed: true } : row)));
      } else {
        setRows((current) => current.filter((row) => row.id !== id));
      }
      // The store forgets the autosave with its snapshot; so does the banner.
      setAutosave((current) => (current?.id === id ? null : current));
    } catch (error) {
      setMessage(nativeErrorText(error));
    } finally {
      setBusy(false);
    }
  }

  return (
    <section class="settings-tab snapshots-tab" data-tab-panel="snapshots">
      <h2>{t("snapshots.title")}</h2>
      <p class="section-desc">{t("snapshots.desc")}</p>
      {autosave && (
        <div class="autosave-banner" data-autosave={autosave.id}>
          <span>{t("snapshots.autosaveFound", { strokes: autosave.strokes })}</span>
          <button type="button" data-action="autosave-restore" disabled={busy} onClick={() => void restoreAutosave()}>
            {t("snapshots.autosaveRestore")}
          </button>
          <button type="button" data-action="autosave-dismiss" onClick={dismissAutosave}>
            {t("snapshots.autosaveDismiss")}
          </button>
        </div>
      )}
      {message && (
        <div class="settings-message" role="status">
          {message}
        </div>
      )}
      {rows.length === 0 && !busy && <p class="empty">{t("snapshots.empty")}</p>}
      <ul
        class="snapshot-rows"
        onPointerEnter={() => (pointerOverList.current = true)}
        onPointerMove={() => (pointerOverList.current = true)}
        onPointerLeave={pointerLeftList}
      >
        {rows.map((row, index) => (
          <li
            class="snapshot-row"
            data-snapshot={row.id}
            data-removed={row.removed ? "true" : undefined}
            aria-hidden={row.removed ? "true" : undefined}
            style={row.removed ? { visibility: "hidden" } : undefined}
            key={`${row.id}-${index}`}
          >
            {row.thumb ? <img class="thumb" src={row.thumb} alt="" width={64} height={40} /> : <span class="thumb empty-thumb" />}
            <span class="snapshot-time">{snapshotTime(row.id)}</span>
            <span class="snapshot-strokes">{t("snapshots.strokeCount", { strokes: row.strokes })}</span>
            <button
              type="button"
              data-action="restore"
              disabled={busy || row.removed}
              onClick={() => void restore(row.id)}
            >
              {t("snapshots.restore")}
            </button>
            <button type="button" data-action="delete" disabled={busy || row.removed} onClick={() => void remove(row.id)}>
              {t("snapshots.delete")}
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
