import { SvelteMap, SvelteSet } from 'svelte/reactivity';
import { api } from '$lib/api';
import { Latest } from './latest';
import type { ChapterPacing, ChapterParagraphsLanguage, ChapterStyle, NovelAnalysis } from '$lib/api/analysis';

// Marks that some paragraph changed, without naming it.
export const ANY_PARAGRAPH = -1;

export class AnalysisCache {
  data = new SvelteMap<number, NovelAnalysis>();
  editedParagraphIds = new SvelteSet<number>();
  // Per novel: an analysis asked before a refresh must not replace the refreshed one.
  #latest = new Latest<number>();

  async analyzeNovel(novelId: number): Promise<NovelAnalysis | null> {
    const current = this.#latest.begin(novelId);
    try {
      const response = await api.analyzeNovel(novelId);
      if (current() && response.success && response.data) {
        this.data.set(novelId, response.data);
        return response.data;
      }
    } catch (error) {
      console.error('Analysis error:', error);
    }
    return null;
  }

  markEdited(paragraphId: number): void {
    this.editedParagraphIds.add(paragraphId);
  }

  markDirty(): void {
    this.editedParagraphIds.add(ANY_PARAGRAPH);
  }

  refresh(novelId: number): Promise<NovelAnalysis | null> {
    this.editedParagraphIds.clear();
    this.data.delete(novelId);
    return this.analyzeNovel(novelId);
  }
}

export class TraceCache {
  pacing = new SvelteMap<number, ChapterPacing[]>();
  style = new SvelteMap<number, ChapterStyle[]>();
  paraLang = new SvelteMap<number, ChapterParagraphsLanguage[]>();
  editedParagraphIds = new SvelteSet<number>();

  markDirty(): void {
    this.editedParagraphIds.add(ANY_PARAGRAPH);
  }

  clearNovel(novelId: number): void {
    this.pacing.delete(novelId);
    this.style.delete(novelId);
    this.paraLang.delete(novelId);
    this.editedParagraphIds.clear();
  }
}

export const analysisCache = new AnalysisCache();
export const traceCache = new TraceCache();
