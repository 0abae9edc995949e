// The assistant's opinion on the measure on show: the request carries the tab's text summary,
// and the answer is kept as a critique of the novel under the tab's name.
import type { Novel } from '$lib/api';
import type { TextKey } from '$lib/i18n/dictionary';
import type { ResultPanelSpec } from '$lib/views/result/openers';
import { TAB_LABELS, type TraceTab } from './measures';

export function traceOpinion(tab: TraceTab, stats: string, novel: Novel, lang: string, t: (key: TextKey) => string): ResultPanelSpec {
  return {
    request: { action: 'trace_opinion', stats, novel_id: novel.id, novel_name: novel.title, indicator: tab, lang },
    title: TAB_LABELS[tab],
    save: { novelId: novel.id, chapterId: null, paragraphId: null, ctype: 'trace_critique', label: t(TAB_LABELS[tab]) },
  };
}

// Offered only with a model ready, rows as fresh as the text, no refresh running and something to say.
export const opinionEnabled = (state: { modelReady: boolean; stale: boolean; refreshing: boolean; stats: string }) =>
  state.modelReady && !state.stale && !state.refreshing && state.stats !== '';
