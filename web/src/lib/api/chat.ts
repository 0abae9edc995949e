import { invoke } from './bridge';
import type { Reply } from './response';

export interface Conversation {
  id: number;
  novel_id: number | null;
  title: string | null;
  created_at: string;
  last_edited: string;
}

// One stored exchange: the author's question and the assistant's answer.
export interface Message {
  id: number;
  conversation_id: number;
  user: string;
  assistant: string;
  created_at: string;
}

// A message of the novel's conversations; the match flags come with the search only.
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

export const chat = {
  createConversation: (novelId: number | null): Reply<Conversation> => invoke('create_conversation', { novelId }),
  addExchange: (convId: number, user: string, assistant: string): Reply<Message> =>
    invoke('add_exchange', { convId, user, assistant }),
  deleteExchange: (id: number): Reply<boolean> => invoke('delete_exchange', { id }),
  updateLastAssistantMessage: (convId: number, content: string): Reply<boolean> =>
    invoke('update_last_assistant_message', { convId, content }),
  getConversations: (
    novelId: number | null,
    fromDate?: string | null,
    toDate?: string | null,
    limit = 50,
    offset = 0,
  ): Reply<Conversation[]> => invoke('get_conversations', { novelId, fromDate, toDate, limit, offset }),
  getConversationMessages: (convId: number): Reply<Message[]> => invoke('get_conversation_messages', { convId }),
  updateConversationTitle: (convId: number, title: string): Reply<boolean> =>
    invoke('update_conversation_title', { convId, title }),
  deleteConversation: (convId: number): Reply<boolean> => invoke('delete_conversation', { convId }),
  getRecentChatsForContext: (novelId: number, limit = 3): Reply<Conversation[]> =>
    invoke('get_recent_chats_for_context', { novelId, limit }),
  searchChatMessages: (novelId: number, query: string): Reply<ChatMessageHit[]> =>
    invoke('search_chat_messages', { novelId, query }),
  listChatMessages: (novelId: number, q = '', limit = 50, offset = 0): Reply<ChatMessageHit[]> =>
    invoke('list_chat_messages', { novelId, q, limit, offset }),
};
