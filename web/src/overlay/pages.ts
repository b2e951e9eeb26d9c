// The overlay's small multi-page board: one page is live in the drawing engine, the others are
// kept as the JSON form of their drawings. Pages live in the page's memory; at quit the pages
// that hold ink are kept as snapshots.
import { invoke } from "../bridge";
import { parseActionsJSON } from "../drawing";
import type { DrawingAction } from "../drawing/model/types";
import type { PageArea } from "../drawing/render/exportImage";

export const MAX_PAGES = 20;

/** What the pages need of the drawing engine. */
export interface PageCanvas {
  exportActionsJSON(): string;
  restoreActions(text: string): boolean;
  hardReset(): void;
  exportAsDataURL(background?: string, area?: PageArea | null): string | null;
}

/** A page not shown that holds ink: its drawing's text and its records. */
export interface StoredPage {
  text: string;
  records: DrawingAction[];
}

/** What keeping a drawing costs, in points: each record's points, and one for the record. */
export function drawingPoints(records: readonly DrawingAction[]): number {
  let points = 0;
  for (const record of records) points += 1 + record.points.length;
  return points;
}

export interface PagesState {
  pages: readonly string[];
  activeIndex: number;
  pagesOpen: boolean;
}

export class PageBook {
  private state: PagesState = { pages: [""], activeIndex: 0, pagesOpen: false };
  private listeners = new Set<() => void>();

  constructor(private readonly canvas: PageCanvas) {}

  getState(): PagesState {
    return this.state;
  }

  get pageCount(): number {
    return this.state.pages.length;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(change: Partial<PagesState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }

  show(): void {
    this.set({ pagesOpen: true });
  }

  hide(): void {
    this.set({ pagesOpen: false });
  }

  /** The live canvas's drawing stored into the active page. */
  private storeActive(): string[] {
    const pages = [...this.state.pages];
    pages[this.state.activeIndex] = this.canvas.exportActionsJSON();
    return pages;
  }

  /** A page's drawing on the canvas; an empty page (or one with no records) shows empty. */
  private load(text: string): void {
    const actions = text ? parseActionsJSON(text) : null;
    if (actions && actions.length > 0 && this.canvas.restoreActions(text)) return;
    this.canvas.hardReset();
  }

  /** The pages not shown that hold at least one record, in page order. */
  otherPages(): StoredPage[] {
    const found: StoredPage[] = [];
    this.state.pages.forEach((text, index) => {
      if (index === this.state.activeIndex || !text) return;
      const records = parseActionsJSON(text);
      if (records && records.length > 0) found.push({ text, records });
    });
    return found;
  }

  newPage(): boolean {
    if (this.pageCount >= MAX_PAGES) return false;
    const pages = this.storeActive();
    pages.push("");
    this.canvas.hardReset();
    this.set({ pages, activeIndex: pages.length - 1 });
    return true;
  }

  switchTo(index: number): boolean {
    if (!Number.isInteger(index) || index < 0 || index >= this.pageCount || index === this.state.activeIndex) return false;
    const pages = this.storeActive();
    this.load(pages[index]);
    this.set({ pages, activeIndex: index });
    return true;
  }

  deleteCurrent(): boolean {
    if (this.pageCount === 1) {
      this.canvas.hardReset();
      this.set({ pages: [""], activeIndex: 0 });
      return true;
    }
    const pages = [...this.state.pages];
    pages.splice(this.state.activeIndex, 1);
    const activeIndex = Math.min(this.state.activeIndex, pages.length - 1);
    this.load(pages[activeIndex]);
    this.set({ pages, activeIndex });
    return true;
  }

  /** Each page but the live one (the canvas holds it) through `change`; empty pages stay empty. */
  mapStored(change: (text: string) => string): void {
    const { pages, activeIndex } = this.state;
    this.set({ pages: pages.map((text, i) => (i === activeIndex || !text ? text : change(text))) });
  }

  /** Writes the live page (`area` of it, when given) as a PNG on white; resolves to the written file's path. */
  async exportCurrent(area?: PageArea | null): Promise<string> {
    const dataUrl = this.canvas.exportAsDataURL("#FFFFFF", area);
    if (!dataUrl) throw new Error("export failed: canvas unavailable");
    return invoke<string>("export_page_png", { dataUrl });
  }
}
