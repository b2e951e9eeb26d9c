import { invoke } from "../bridge";
import { answerOr } from "../page/failures";

export interface SnapshotMeta {
  id: number;
  strokes: number;
}

export interface SnapshotRow extends SnapshotMeta {
  data?: string;
  thumb?: string;
}

interface SnapshotRecord extends SnapshotMeta {
  data: string;
  thumb: string;
}

/** Only PNG data addresses are shown as thumbnails; anything else in the file is left out. */
export function safeThumb(thumb: unknown): string | undefined {
  return typeof thumb === "string" && thumb.startsWith("data:image/png;base64,") ? thumb : undefined;
}

export async function checkAutosave(): Promise<SnapshotMeta | null> {
  return (await answerOr(invoke<SnapshotMeta | null>("check_autosave"), null)) ?? null;
}

/** The list, newest first, each row read in parallel; a row whose read fails has no data. */
export async function loadSnapshotRows(): Promise<SnapshotRow[]> {
  const metas = (await invoke<SnapshotMeta[]>("list_snapshots")) ?? [];
  const rows = await Promise.all(
    metas.map(async (meta): Promise<SnapshotRow> => {
      const record = await answerOr(invoke<SnapshotRecord | null>("read_snapshot", { id: meta.id }), undefined);
      if (record === undefined) return { ...meta };
      return { ...meta, data: typeof record?.data === "string" ? record.data : undefined, thumb: safeThumb(record?.thumb) };
    }),
  );
  return rows.sort((a, b) => b.id - a.id);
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
