// Records as the backend sends them (snake_case keys).

export interface CommandResponse<T> {
  success: boolean;
  data: T | null;
  error: string | null;
}

export interface Novel {
  id: number;
  title: string;
  type: string;
  language: string;
  created_at: string;
  last_edited: string;
  chapter_count?: number;
  word_count?: number;
}

export interface Chapter {
  id: number;
  novel_id: number;
  chapter_number: number;
  title: string | null;
  created_at: string;
  last_edited: string;
  paragraph_count?: number;
  word_count?: number;
}

export interface Paragraph {
  id: number;
  chapter_id: number;
  paragraph_number: number;
  text: string;
  created_at: string;
  last_edited: string;
}

export interface ParagraphVersion {
  id: number;
  paragraph_id: number;
  old_text: string;
  created_at: string;
}

export interface ParagraphVersionGroup {
  paragraph_id: number;
  para_number: number;
  chapter_number?: number;
  chapter_title?: string | null;
  versions: { id: number; old_text: string; created_at: string }[];
}

export interface Critique {
  id: number;
  novel_id: number;
  chapter_id: number | null;
  para_id: number | null;
  ctype: string;
  label: string;
  text: string;
  skipped: number;
  created_at: string;
}

export interface CritiqueForReview {
  id: number;
  ctype: string;
  chapter_id: number | null;
  para_id: number | null;
  label: string;
  text: string;
  skipped: number;
  created_at: string;
  chapter_title: string | null;
  chapter_number: number | null;
  paragraph_number: number | null;
}

export interface KnowledgeEntry {
  id: number;
  novel_id: number;
  section: string;
  title: string;
  content: string;
  lang: string;
  created_at: string;
}

export interface Conversation {
  id: number;
  novel_id: number | null;
  title: string;
  created_at: string;
  last_edited: string;
}

export interface Message {
  id: number;
  conversation_id: number;
  user: string;
  assistant: string;
  created_at: string;
}

export interface SearchHit {
  novel_id: number;
  novel_title: string;
  chapter_id: number;
  chapter_number: number;
  chapter_title: string | null;
  paragraph_id: number;
  paragraph_number: number;
  occurrences: number;
  text: string;
  snippet: string;
}

export interface SearchResults {
  results: SearchHit[];
  count: number;
}

export interface ChatMessageHit {
  message_id: number;
  conversation_id: number;
  conversation_title: string;
  created_at: string;
  user_match?: boolean;
  assistant_match?: boolean;
  user_message: string;
  assistant_message: string;
}

export interface ModelFile {
  name: string;
  size: number;
  gguf: boolean;
}

export interface ModelList {
  files: ModelFile[];
  active: string | null;
  loaded: boolean;
}

// [position, id], positions counted from 1 in the new order.
export type OrderUpdate = [number, number];
