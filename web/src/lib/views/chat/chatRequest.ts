// The chat panel's pure parts: its sources, the request it sends, and the titles it gives to a
// stored conversation.
import type { AiRequest } from '$lib/api';

export const MAX_SOURCES = 5;
export const MAX_USER_MESSAGES = 50;
export const MAX_INPUT_CHARS = 4000;

export type ParagraphSource = {
  type: 'paragraph';
  id: number;
  chapter_title: string;
  paragraph_number: number;
  text: string;
  tab: 'search' | 'chapters';
};
export type ConversationSource = {
  type: 'conversation';
  id: number;
  created_at: string;
  user_message: string;
  assistant_message: string;
};
export type DataSource = { type: 'data'; id: number; section: string; title: string; content: string };
export type CritiqueSource = { type: 'critique'; id: number; label: string; text: string };
export type ChatSource = ParagraphSource | ConversationSource | DataSource | CritiqueSource;

export interface ChatMessage {
  role: 'user' | 'assistant';
  content: string;
  // User messages: the sources chosen when it was sent, when there were any.
  sourcesCount?: number;
  // Both messages of a stored exchange.
  exchangeId?: number;
}

// The language of the panel's requests: only "ar" and "en" reach the backend, which picks texts
// by two different tests and would otherwise mix an Arabic system prompt with English instructions.
export const requestLang = (lang: string): 'ar' | 'en' => (lang === 'ar' ? 'ar' : 'en');

export const sourceKey = (source: ChatSource): string => `${source.type}:${source.id}`;

// The statistics switch counts as one source.
export const sourceCount = (sources: readonly ChatSource[], includeStats: boolean): number =>
  sources.length + (includeStats ? 1 : 0);

export interface ChatRequestInput {
  novelId: number;
  novelName: string;
  lang: string;
  messages: readonly ChatMessage[];
  sources: readonly ChatSource[];
  includeStats: boolean;
}

export function buildChatRequest(input: ChatRequestInput): AiRequest {
  const of = <T extends ChatSource['type']>(type: T) =>
    input.sources.filter((source): source is Extract<ChatSource, { type: T }> => source.type === type);
  return {
    action: 'chat',
    novel_id: input.novelId,
    novel_name: input.novelName,
    lang: requestLang(input.lang),
    messages: input.messages.map(({ role, content }) => ({ role, content })),
    selected_paragraphs: of('paragraph').map((p) => ({
      chapter_name: p.chapter_title,
      paragraph_number: p.paragraph_number,
      text: p.text,
    })),
    selected_conversations: of('conversation').map((c) => ({
      user_message: c.user_message,
      assistant_message: c.assistant_message,
    })),
    selected_data: of('data').map((d) => ({ section: d.section, title: d.title, content: d.content })),
    selected_critiques: of('critique').map((c) => ({ label: c.label, text: c.text })),
    include_stats: input.includeStats,
  };
}

// The title a conversation gets when it is created: the chat word and today as day-month-year
// without leading zeros.
export const datedTitle = (chatWord: string, date: Date): string =>
  `${chatWord} ${date.getDate()}-${date.getMonth() + 1}-${date.getFullYear()}`;

const NOT_TITLE_CHAR = /[^\u0621-\u064Aa-zA-Z0-9]/g;

// The title made from a conversation's first answer: its first three words of at least four
// letters or digits, joined with "_"; without any, the chat word, "_" and the conversation id.
export function titleFromAnswer(answer: string, conversationId: number, chatWord: string): string {
  const words = answer
    .trim()
    .split(/\s+/)
    .map((word) => word.replace(NOT_TITLE_CHAR, ''))
    .filter((word) => [...word].length >= 4);
  return words.length > 0 ? words.slice(0, 3).join('_') : `${chatWord}_${conversationId}`;
}

// A text's first five words followed by " ...", or the text itself when it has no more.
export function preview(text: string): string {
  const words = text.trim().split(/\s+/).filter((word) => word !== '');
  return words.length <= 5 ? text : `${words.slice(0, 5).join(' ')} ...`;
}

// A date as day-month-year from a UTC timestamp text ("YYYY-MM-DD HH:MM:SS").
export function dayMonthYear(timestamp: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(timestamp);
  return match ? `${Number(match[3])}-${Number(match[2])}-${match[1]}` : timestamp;
}

// Enter sends without Shift or Ctrl, and never while an input method composes: input methods
// (Arabic among them) confirm their composition with Enter.
export function isSendKey(event: Pick<KeyboardEvent, 'key' | 'shiftKey' | 'ctrlKey' | 'isComposing' | 'keyCode'>): boolean {
  return event.key === 'Enter' && !event.shiftKey && !event.ctrlKey && !event.isComposing && event.keyCode !== 229;
}
