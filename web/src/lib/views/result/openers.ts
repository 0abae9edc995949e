// What the paragraph editor's assistant buttons open: the request of the action, the panel's
// title, and what accepting or saving the answer does.
import type { AiRequest, Novel, Paragraph } from '$lib/api';
import type { TextKey } from '$lib/i18n/dictionary';
import { paragraphStore } from '$lib/stores/paragraphs.svelte';

export interface ResultPanelSpec {
  request: AiRequest;
  title: TextKey;
  // Present only for answers that can be taken into the novel.
  accept?: { label: TextKey; apply: (answer: string) => Promise<unknown> };
  // Where a saved critique belongs; saving is offered for critiques only.
  save?: { novelId: number; chapterId: number | null; paragraphId: number | null; ctype: string; label: string };
}

function request(action: string, novel: Novel, lang: string, keys: Record<string, unknown> = {}): AiRequest {
  return { action, novel_id: novel.id, novel_name: novel.title ?? '', lang, ...keys };
}

export function rephrasePanel(novel: Novel, paragraph: Paragraph, lang: string): ResultPanelSpec {
  return {
    request: request('rephrase', novel, lang, { text: paragraph.text }),
    title: 'rephrase',
    accept: { label: 'updateParagraph', apply: (answer) => paragraphStore.updateParagraph(paragraph.id, answer) },
  };
}

export function critiquePanel(novel: Novel, chapterId: number | null, paragraph: Paragraph, lang: string): ResultPanelSpec {
  return {
    request: request('critique', novel, lang, { text: paragraph.text }),
    title: 'critique',
    save: { novelId: novel.id, chapterId, paragraphId: paragraph.id, ctype: 'para_critique', label: '' },
  };
}

const addParagraph = { label: 'addParagraph' as const, apply: (answer: string) => paragraphStore.createParagraph(answer) };

export function suggestPanel(novel: Novel, last: Paragraph, lang: string): ResultPanelSpec {
  return { request: request('suggest', novel, lang, { prev_paragraph: last.text }), title: 'suggest', accept: addParagraph };
}

// The opening of the novel (chapter 1) or of a later chapter.
export function suggestFirstPanel(novel: Novel, chapterNumber: number, lang: string): ResultPanelSpec {
  return {
    request: request('suggest_first', novel, lang),
    title: chapterNumber === 1 ? 'suggestFirstTitle' : 'suggestFirstChapterTitle',
    accept: addParagraph,
  };
}
