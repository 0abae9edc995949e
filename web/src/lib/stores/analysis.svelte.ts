import { SvelteMap, SvelteSet } from 'svelte/reactivity';
import { api } from '$lib/api';

// Marks that some paragraph changed, without naming it.
export const ANY_PARAGRAPH = -1;

export class AnalysisCache {
  data = new SvelteMap<number, unknown>();
  editedParagraphIds = new SvelteSet<number>();

  async analyzeNovel(novelId: number): Promise<unknown> {
    try {
      const response = await api.analyzeNovel(novelId);
      if (response.success && response.data) {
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

  refresh(novelId: number): Promise<unknown> {
    this.editedParagraphIds.clear();
    this.data.delete(novelId);
    return this.analyzeNovel(novelId);
  }
}

export class TraceCache {
  pacing = new SvelteMap<number, unknown>();
  style = new SvelteMap<number, unknown>();
  paraLang = new SvelteMap<number, unknown>();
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
