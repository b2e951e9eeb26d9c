import { invoke } from "../bridge";
import { answerOr } from "../page/failures";

export interface SnapshotMeta {
  id: number;
  strokes: number;
}

export interface SnapshotRow extends SnapshotMeta {
  thumb?: string;
}

/** Only PNG data addresses are shown as thumbnails; anything else in the file is left out. */
export function safeThumb(thumb: unknown): string | undefined {
  return typeof thumb === "string" && thumb.startsWith("data:image/png;base64,") ? thumb : undefined;
}

export async function checkAutosave(): Promise<SnapshotMeta | null> {
  return (await answerOr(invoke<SnapshotMeta | null>("check_autosave"), null)) ?? null;
}

/**
 * The list as it shows, newest first: ids, stroke counts and thumbnails in one call. The drawings
 * are read only when one is restored (`readSnapshotData`).
 */
export async function loadSnapshotRows(): Promise<SnapshotRow[]> {
  const listed = (await invoke<(SnapshotMeta & { thumb?: unknown })[]>("list_snapshots", { thumbs: true })) ?? [];
  const rows = listed.map(({ id, strokes, thumb }): SnapshotRow => ({ id, strokes, thumb: safeThumb(thumb) }));
  return rows.sort((a, b) => b.id - a.id);
}

/** A snapshot's drawing, read when it is restored; rejects with the store's error text. */
export async function readSnapshotData(id: number): Promise<string> {
  const record = await invoke<{ data?: unknown } | null>("read_snapshot", { id });
  if (typeof record?.data !== "string") throw new Error("snapshot has no drawing");
  return record.data;
}

/** A snapshot's time (seconds since 1970) in the local format, or the bare number. */
export function snapshotTime(id: number): string {
  const date = new Date(id * 1000);
  if (!Number.isFinite(date.getTime())) return String(id);
  try {
    return date.toLocaleString();
  } catch {
    return String(id);
  }
}
