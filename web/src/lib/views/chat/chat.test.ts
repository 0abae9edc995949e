import { beforeEach, describe, expect, it } from 'vitest';
import { fakeBackend, ok, type FakeBackend } from '../../../test/fakeBackend';
import { api, type AiRequest, type CritiqueForReview } from '$lib/api';
import { dispatchEvent, type Args } from '$lib/api/bridge';
import { en } from './texts';
import {
  buildChatRequest,
  datedTitle,
  isSendKey,
  preview,
  titleFromAnswer,
  type ChatSource,
} from './chatRequest';
import { askAssistant } from './chatDeps';
import { ChatSession, type AskHandlers } from './chatSession.svelte';
import { ChatHistoryState, rowCopyText, rowDate, rowTitle } from './history.svelte';
import { critiqueKind, critiqueLabel, loadAllKnowledge } from './sources.svelte';

const paragraphSource = (id: number): ChatSource => ({
  type: 'paragraph',
  id,
  chapter_title: `Chapter ${id}`,
  paragraph_number: id,
  text: `text ${id}`,
  tab: 'search',
});
const dataSource = (id: number): ChatSource => ({ type: 'data', id, section: 'شخصيات', title: 'Ali', content: 'a clerk' });

describe('chat request', () => {
  it('sends every chosen source under its own key and a language of "ar" or "en" only', () => {
    const sources: ChatSource[] = [
      paragraphSource(3),
      { type: 'conversation', id: 7, created_at: '2025-01-01 10:00:00', user_message: 'q', assistant_message: 'a' },
      dataSource(9),
      { type: 'critique', id: 4, label: 'L', text: 'T' },
    ];
    const request = buildChatRequest({
      novelId: 5,
      novelName: 'Dawn',
      lang: 'en',
      messages: [{ role: 'user', content: 'hi', sourcesCount: 4, exchangeId: 2 }],
      sources,
      includeStats: true,
    });
    expect(request).toEqual({
      action: 'chat',
      novel_id: 5,
      novel_name: 'Dawn',
      lang: 'en',
      messages: [{ role: 'user', content: 'hi' }],
      selected_paragraphs: [{ chapter_name: 'Chapter 3', paragraph_number: 3, text: 'text 3' }],
      selected_conversations: [{ user_message: 'q', assistant_message: 'a' }],
      selected_data: [{ section: 'شخصيات', title: 'Ali', content: 'a clerk' }],
      selected_critiques: [{ label: 'L', text: 'T' }],
      include_stats: true,
    });
    for (const [lang, sent] of [['ar', 'ar'], ['en', 'en'], ['fr', 'en'], ['', 'en'], ['AR', 'en']]) {
      expect(buildChatRequest({ novelId: 1, novelName: '', lang, messages: [], sources: [], includeStats: false }).lang, lang).toBe(sent);
    }
  });

  it('titles a conversation after its first answer', () => {
    expect(titleFromAnswer('The old lighthouse keeper stayed', 3, 'Chat')).toBe('lighthouse_keeper_stayed');
    expect(titleFromAnswer('  «البحر»، كان   هادئاً جداً الليلة  ', 3, 'Chat')).toBe('البحر_هادئا_الليلة');
    expect(titleFromAnswer('A cat, a dog (1).', 12, 'Chat')).toBe('Chat_12');
    expect(titleFromAnswer('', 12, 'محادثة')).toBe('محادثة_12');
    expect(datedTitle('Chat', new Date(2025, 2, 7))).toBe('Chat 7-3-2025');
    expect(preview('one two three four five')).toBe('one two three four five');
    expect(preview('one two three four five six')).toBe('one two three four five ...');
  });

  it('takes Enter as send only outside an input-method composition', () => {
    const key = (over: Partial<KeyboardEvent>) =>
      isSendKey({ key: 'Enter', shiftKey: false, ctrlKey: false, isComposing: false, keyCode: 13, ...over });
    expect(key({})).toBe(true);
    expect(key({ shiftKey: true })).toBe(false);
    expect(key({ ctrlKey: true })).toBe(false);
    expect(key({ isComposing: true })).toBe(false);
    expect(key({ keyCode: 229 })).toBe(false);
    expect(key({ key: 'a' })).toBe(false);
  });
});

// An assistant that answers when the test says so.
class FakeAssistant {
  asked: { request: AiRequest; handlers: AskHandlers; cancelled: boolean }[] = [];
  ask = (request: AiRequest, handlers: AskHandlers) => {
    const entry = { request, handlers, cancelled: false };
    this.asked.push(entry);
    return { cancel: () => (entry.cancelled = true) };
  };
  answer(index: number, ...pieces: string[]) {
    for (const piece of pieces) this.asked[index].handlers.chunk(piece);
    this.asked[index].handlers.done();
  }
}

function session(assistant: FakeAssistant, ready = { value: true }) {
  const chat = new ChatSession({
    ask: assistant.ask,
    api,
    modelReady: () => ready.value,
    lang: () => 'en',
    text: (key) => (en as Record<string, string>)[key] ?? key,
    now: () => new Date(2025, 2, 7),
  });
  chat.open(5, 'Dawn');
  return chat;
}

function chatBackend(): FakeBackend {
  let exchange = 100;
  return fakeBackend({
    create_conversation: ok({ id: 12, novel_id: 5, title: null, created_at: '', last_edited: '' }),
    update_conversation_title: ok(true),
    add_exchange: (args: Args) =>
      ok({ id: ++exchange, conversation_id: args.convId, user: args.user, assistant: args.assistant, created_at: '' }),
    update_last_assistant_message: ok(true),
    delete_exchange: ok(true),
  });
}

function send(chat: ChatSession, text: string) {
  chat.input = text;
  chat.send();
}

describe('chat session', () => {
  let backend: FakeBackend;
  let assistant: FakeAssistant;
  beforeEach(() => {
    backend = chatBackend();
    assistant = new FakeAssistant();
  });

  it('asks with the chosen sources, stores the exchange and names the conversation after the answer', async () => {
    const chat = session(assistant);
    chat.toggleSource(paragraphSource(1));
    chat.toggleSource(dataSource(2));
    chat.setStats(true);
    send(chat, '  What now?  ');
    expect(chat.input).toBe('');
    expect(chat.messages.map(({ role, content, sourcesCount }) => ({ role, content, sourcesCount }))).toEqual([
      { role: 'user', content: 'What now?', sourcesCount: 2 },
    ]);
    const request = assistant.asked[0].request;
    expect(request.selected_paragraphs).toHaveLength(1);
    expect(request.selected_data).toHaveLength(1);
    expect(request.include_stats).toBe(true);
    expect(request.messages).toEqual([{ role: 'user', content: 'What now?' }]);

    assistant.asked[0].handlers.chunk('The old ');
    expect(chat.streamed).toBe('The old ');
    assistant.answer(0, 'lighthouse keeper stayed');
    expect(chat.busy).toBe(false);
    await chat.settled();
    expect(backend.argsOf('create_conversation')).toEqual([{ novelId: 5 }]);
    expect(backend.argsOf('add_exchange')).toEqual([{ convId: 12, user: 'What now?', assistant: 'The old lighthouse keeper stayed' }]);
    expect(backend.argsOf('update_conversation_title').map((args) => args.title)).toEqual([
      'Chat 7-3-2025',
      'lighthouse_keeper_stayed',
    ]);
    expect(chat.conversationTitle).toBe('lighthouse_keeper_stayed');
    expect(chat.messages.map((message) => message.exchangeId)).toEqual([101, 101]);
    // The sources stay chosen for the next question.
    expect(chat.chosenCount).toBe(3);
  });

  it('keeps a question typed while an answer streams for its turn, with its own answer', async () => {
    const chat = session(assistant);
    chat.toggleSource(paragraphSource(1));
    send(chat, 'first');
    assistant.asked[0].handlers.chunk('one');
    send(chat, 'second');
    expect(assistant.asked).toHaveLength(1);
    expect(chat.messages.map((message) => message.content)).toEqual(['first', 'second']);

    assistant.answer(0, ' answer');
    expect(chat.messages.map((message) => message.content)).toEqual(['first', 'one answer', 'second']);
    expect(assistant.asked).toHaveLength(2);
    const next = assistant.asked[1].request;
    expect(next.messages).toEqual([
      { role: 'user', content: 'first' },
      { role: 'assistant', content: 'one answer' },
      { role: 'user', content: 'second' },
    ]);
    expect(next.selected_paragraphs).toEqual([]);
    expect(chat.busy).toBe(true);

    assistant.answer(1, 'two');
    await chat.settled();
    expect(chat.messages.map((message) => message.content)).toEqual(['first', 'one answer', 'second', 'two']);
    expect(backend.argsOf('create_conversation')).toHaveLength(1);
    expect(backend.argsOf('add_exchange')).toEqual([
      { convId: 12, user: 'first', assistant: 'one answer' },
      { convId: 12, user: 'second', assistant: 'two' },
    ]);
    expect(chat.messages.map((message) => message.exchangeId)).toEqual([101, 101, 102, 102]);
    // Only the first answer names the conversation.
    expect(backend.argsOf('update_conversation_title')).toHaveLength(2);
  });

  it('drops the waiting questions on an error and stores nothing', async () => {
    const chat = session(assistant);
    send(chat, 'first');
    send(chat, 'second');
    assistant.asked[0].handlers.error('not_ready');
    expect(chat.error).toBe('chat_notReady');
    expect(chat.busy).toBe(false);
    expect(chat.waiting).toBe(0);
    send(chat, 'third');
    assistant.asked[1].handlers.rejected();
    expect(chat.error).toBe('chat_error');
    await chat.settled();
    expect(backend.calls).toEqual([]);
  });

  it('cancels: the partial answer is shown, marked and not stored; a regeneration of it is stored', async () => {
    const chat = session(assistant);
    send(chat, 'first');
    send(chat, 'second');
    assistant.asked[0].handlers.chunk('half');
    chat.cancel();
    expect(assistant.asked[0].cancelled).toBe(true);
    expect(chat.busy).toBe(false);
    expect(chat.messages.map((message) => message.content)).toEqual(['first', 'half\n\n— Cancelled —', 'second']);
    // A late event of the cancelled answer changes nothing.
    assistant.asked[0].handlers.done();
    expect(assistant.asked).toHaveLength(1);
    expect(chat.canRegenerate).toBe(false);

    await chat.deleteExchange(chat.messages[1].key);
    expect(chat.messages.map((message) => message.content)).toEqual(['second']);
    expect(backend.argsOf('delete_exchange')).toEqual([]);

    send(chat, 'third');
    assistant.asked[1].handlers.chunk('x');
    chat.cancel();
    expect(chat.canRegenerate).toBe(true);
    chat.regenerate();
    expect(chat.regenerating).toBe(true);
    expect(assistant.asked[2].request.messages).toEqual([
      { role: 'user', content: 'second' },
      { role: 'user', content: 'third' },
      { role: 'assistant', content: 'x\n\n— Cancelled —' },
    ]);
    assistant.answer(2, 'whole');
    await chat.settled();
    expect(chat.messages.map((message) => message.content)).toEqual(['second', 'third', 'whole']);
    expect(backend.argsOf('add_exchange')).toEqual([{ convId: 12, user: 'third', assistant: 'whole' }]);
    expect(backend.argsOf('update_last_assistant_message')).toEqual([]);
  });

  it('regenerates a stored answer in place and deletes an exchange', async () => {
    const chat = session(assistant);
    send(chat, 'first');
    assistant.answer(0, 'one');
    send(chat, 'second');
    assistant.answer(1, 'two');
    await chat.settled();
    chat.regenerate();
    expect(chat.busy).toBe(true);
    assistant.answer(2, 'two again');
    await chat.settled();
    expect(chat.messages.map((message) => message.content)).toEqual(['first', 'one', 'second', 'two again']);
    expect(chat.messages[3].exchangeId).toBe(102);
    expect(backend.argsOf('update_last_assistant_message')).toEqual([{ convId: 12, content: 'two again' }]);
    expect(backend.argsOf('add_exchange')).toHaveLength(2);

    await chat.deleteExchange(chat.messages[1].key);
    expect(backend.argsOf('delete_exchange')).toEqual([{ id: 101 }]);
    expect(chat.messages.map((message) => message.content)).toEqual(['second', 'two again']);
    expect(chat.copyText(chat.messages[1].key)).toBe('second\n\ntwo again');
  });

  it('chooses at most five sources, the statistics counting as one', () => {
    const chat = session(assistant);
    for (const id of [1, 2, 3, 4]) chat.toggleSource(paragraphSource(id));
    chat.setStats(true);
    expect(chat.full).toBe(true);
    chat.toggleSource(dataSource(5));
    expect(chat.sources).toHaveLength(4);
    chat.setStats(false);
    chat.toggleSource(dataSource(5));
    expect(chat.chosenCount).toBe(5);
    chat.setStats(true);
    expect(chat.includeStats).toBe(false);
    chat.toggleSource(paragraphSource(2));
    expect(chat.chosenCount).toBe(4);
    chat.emptySources();
    expect(chat.chosenCount).toBe(0);
  });

  it('sends nothing while the model is not ready or at fifty questions', async () => {
    const ready = { value: false };
    const chat = session(assistant, ready);
    send(chat, 'hello');
    expect(chat.messages).toEqual([]);
    expect(chat.input).toBe('hello');
    ready.value = true;
    for (let i = 0; i < 50; i++) {
      send(chat, `q${i}`);
      assistant.answer(i, 'a');
    }
    expect(chat.atLimit).toBe(true);
    send(chat, 'one more');
    expect(chat.userCount).toBe(50);
    await chat.settled();
    expect(backend.argsOf('add_exchange')).toHaveLength(50);
  });
});

describe('sources and history', () => {
  it('reads every knowledge entry, page after page', async () => {
    const entry = (id: number) => ({ id, novel_id: 5, section: 's', title: `t${id}`, content: 'c', lang: 'ar', created_at: '' });
    const all = Array.from({ length: 120 }, (_, i) => entry(i + 1));
    const backend = fakeBackend({
      get_knowledge_list: (args: Args) => ok(all.slice(args.offset as number, (args.offset as number) + (args.limit as number))),
    });
    const entries = await loadAllKnowledge(5);
    expect(entries?.map((e) => e.id)).toEqual(all.map((e) => e.id));
    expect(backend.argsOf('get_knowledge_list').map((args) => args.offset)).toEqual([0, 50, 100]);
  });

  it('labels critiques by what they are about', () => {
    const t = (key: string) => (en as Record<string, string>)[key] ?? key;
    const critique = (ctype: string, over: Partial<CritiqueForReview> = {}): CritiqueForReview => ({
      id: 1, ctype, chapter_id: 2, para_id: 3, label: '', text: 'x', skipped: 0, created_at: '',
      chapter_title: null, chapter_number: 4, paragraph_number: 7, ...over,
    });
    expect(critiqueLabel(critique('para_critique'), t)).toBe('Para 7 · Ch 4');
    expect(critiqueLabel(critique('chapter_critique', { chapter_title: 'Dawn', label: 'pace' }), t)).toBe('Dawn — pace');
    expect(critiqueLabel(critique('trace_critique', { label: 'Style' }), t)).toBe('Trace — Style');
    expect(critiqueLabel(critique('novel_critique'), t)).toBe('Novel critique');
    expect(critiqueKind('something').color).toBe('#fbcfe8');
  });

  it('loads the history in pages, sorts by date in three steps and reloads after a deletion', async () => {
    const row = (id: number, created: string) => ({
      message_id: id, conversation_id: 9, conversation_title: id === 1 ? '  ' : 'Dawn talk', created_at: created,
      user_message: `q${id}`, assistant_message: `a${id}`,
    });
    let rows = Array.from({ length: 60 }, (_, i) => row(i + 1, `2025-01-${String((i % 28) + 1).padStart(2, '0')} 10:20:30`));
    const backend = fakeBackend({
      list_chat_messages: (args: Args) => ok(rows.slice(args.offset as number, (args.offset as number) + 50)),
      delete_exchange: (args: Args) => {
        rows = rows.filter((r) => r.message_id !== args.id);
        return ok(true);
      },
    });
    const history = new ChatHistoryState();
    await history.load(5, 'dawn');
    expect(history.rows).toHaveLength(50);
    expect(history.hasMore).toBe(true);
    await history.loadMore();
    expect(history.rows).toHaveLength(60);
    expect(history.hasMore).toBe(false);
    expect(backend.argsOf('list_chat_messages')).toEqual([
      { novelId: 5, q: 'dawn', limit: 50, offset: 0 },
      { novelId: 5, q: 'dawn', limit: 50, offset: 50 },
    ]);
    history.cycleOrder();
    expect(history.shown[0].created_at >= history.shown[59].created_at).toBe(true);
    history.cycleOrder();
    expect(history.shown[0].created_at <= history.shown[59].created_at).toBe(true);
    history.cycleOrder();
    expect(history.shown[0].message_id).toBe(1);

    expect(rowTitle(history.rows[0], 'Chat')).toBe('Chat 9');
    expect(rowTitle(history.rows[1], 'Chat')).toBe('Dawn talk');
    expect(rowDate('2025-01-02 10:20:30')).toBe('2025-01-02 10:20');
    expect(rowCopyText(history.rows[1], 'Writer', 'Model')).toBe('Writer:\nq2\n\nModel:\na2');

    history.opened = history.rows[1];
    await history.remove(2);
    expect(history.opened).toBeNull();
    expect(history.rows.map((r) => r.message_id)).not.toContain(2);
    expect(backend.argsOf('list_chat_messages').at(-1)).toEqual({ novelId: 5, q: 'dawn', limit: 50, offset: 0 });
  });
});

describe('chat session on the ticket queue', () => {
  const settle = async () => {
    for (let i = 0; i < 30; i++) await Promise.resolve();
  };
  const chunk = (text: string) => dispatchEvent('ai-chunk', JSON.stringify(text));
  const done = () => dispatchEvent('ai-done', 'null');

  it('gives the late end of a cancelled answer to nobody, and each waiting question its own answer', async () => {
    const backend = fakeBackend({
      'plugin:event|listen': (args: Args) => args.handler,
      'plugin:event|unlisten': null,
      ai_infer: null,
      ai_cancel: null,
      create_conversation: ok({ id: 3, novel_id: 5, title: null, created_at: '', last_edited: '' }),
      update_conversation_title: ok(true),
      add_exchange: (args: Args) => ok({ id: 40, conversation_id: 3, user: args.user, assistant: args.assistant, created_at: '' }),
    });
    const chat = new ChatSession({
      ask: askAssistant,
      api,
      modelReady: () => true,
      lang: () => 'fr',
      text: (key) => key,
      now: () => new Date(2025, 0, 1),
    });
    chat.open(5, 'Dawn');
    send(chat, 'first');
    await settle();
    chunk('par');
    chat.cancel();
    expect(backend.argsOf('ai_cancel')).toHaveLength(1);
    send(chat, 'second');
    send(chat, 'third');
    await settle();
    // The cancelled job's remaining piece and its end, then the second answer.
    chunk('tial');
    done();
    expect(chat.busy).toBe(true);
    chunk('two');
    done();
    await settle();
    chunk('three');
    done();
    await chat.settled();
    expect(chat.messages.map((message) => message.content)).toEqual(['first', 'par\n\nchat_cancelled', 'second', 'two', 'third', 'three']);
    expect(backend.argsOf('add_exchange').map((args) => [args.user, args.assistant])).toEqual([
      ['second', 'two'],
      ['third', 'three'],
    ]);
    expect(backend.argsOf('ai_infer').map((args) => (args.request as AiRequest).lang)).toEqual(['en', 'en', 'en']);
    expect(backend.argsOf('ai_cancel')).toHaveLength(1);
  });
});
