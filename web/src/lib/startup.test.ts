import { beforeEach, describe, expect, it, vi } from 'vitest';
import { dispatchEvent } from '$lib/api/bridge';
import { fakeBackend, ok } from '../test/fakeBackend';
import { askStartupQuestions } from '$lib/api/startup';
import { chooseView, startUp } from '$lib/startup';
import type { View } from '$lib/stores/ui.svelte';
import { VIEWS, type ViewRow } from '$lib/views/registry';
import { aiStatus } from '$lib/stores/aiStatus.svelte';
import { modelStore } from '$lib/stores/models.svelte';
import { novelStore } from '$lib/stores/novels.svelte';

const listening = { 'plugin:event|listen': 1 };

beforeEach(() => {
  aiStatus.aiModelReady = false;
  aiStatus.aiModelLoading = true;
  aiStatus.aiModelError = '';
  novelStore.loaded = false;
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('startUp', () => {
  it('follows the start-up order with a backend that answers', async () => {
    const backend = fakeBackend({
      ...listening,
      check_ai_ready: false,
      get_novels: ok([]),
      model_exists: false,
      partial_progress: { downloaded: 0, total: 0 },
      list_models: { files: [], active: null, loaded: false },
      app_ready: null,
    });
    const sentBeforeShell: string[] = [];
    let mounted = () => {};
    const started = startUp(3, 0, () => {
      sentBeforeShell.push(backend.calls.map((call) => call.cmd).join(' '));
      return new Promise<void>((resolve) => (mounted = resolve));
    });
    // One round of questions, all at once; "app_ready" waits until the shell is mounted.
    await vi.waitFor(() => expect(sentBeforeShell).toHaveLength(1));
    expect(sentBeforeShell).toEqual(['check_ai_ready get_novels model_exists partial_progress list_models']);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(backend.calls.some((call) => call.cmd === 'app_ready')).toBe(false);
    mounted();
    await started;
    expect(backend.calls.map((call) => call.cmd + (call.cmd.startsWith('plugin') ? ` ${call.args.event}` : ''))).toEqual([
      'check_ai_ready',
      'get_novels',
      'model_exists',
      'partial_progress',
      'list_models',
      'app_ready',
      'plugin:event|listen ai-model-ready',
      'plugin:event|listen ai-model-error',
      'plugin:event|listen ai-model-unloaded',
      'list_models',
      'check_ai_ready',
    ]);
    expect(novelStore.loaded).toBe(true);
    expect(aiStatus.aiModelLoading).toBe(false);
  });

  it('takes the answers of the questions asked before it started', async () => {
    const backend = fakeBackend({
      ...listening,
      check_ai_ready: false,
      get_novels: ok([{ id: 1, title: 'x' }]),
      model_exists: true,
      partial_progress: { downloaded: 0, total: 0 },
      list_models: { files: [], active: null, loaded: false },
      app_ready: null,
    });
    askStartupQuestions();
    const early = backend.calls.length;
    await startUp(3, 0);
    expect(early).toBe(5);
    // Each asked once, the last question of the start-up aside.
    for (const cmd of ['get_novels', 'model_exists', 'partial_progress']) expect(backend.argsOf(cmd)).toHaveLength(1);
    expect(backend.argsOf('list_models')).toHaveLength(2); // early, then after the model events' listeners
    expect(backend.argsOf('check_ai_ready')).toHaveLength(2); // early, then the final question
    expect(novelStore.novels).toHaveLength(1);
  });

  it('still sends app_ready when no command exists yet', async () => {
    const backend = fakeBackend({});
    let mounts = 0;
    await startUp(3, 0, async () => void mounts++);
    expect(mounts).toBe(1);
    expect(backend.argsOf('check_ai_ready')).toHaveLength(4); // three waits, then the final question
    expect(backend.argsOf('get_novels')).toHaveLength(2); // with the first question, and after the waits
    expect(backend.calls.some((call) => call.cmd === 'app_ready')).toBe(true);
    expect(novelStore.loaded).toBe(true);
  });

  it('asks for the stored model and forgets it when its file is gone', async () => {
    localStorage.setItem('activeModel', 'gone.gguf');
    const backend = fakeBackend({
      ...listening,
      check_ai_ready: false,
      set_active_model: null,
      start_model_load: null,
      list_models: { files: [{ name: 'other.gguf', size: 1, gguf: true }], active: 'gone.gguf', loaded: false },
    });
    await startUp(1, 0);
    expect(backend.argsOf('set_active_model')).toEqual([{ name: 'gone.gguf' }, { name: null }]);
    expect(backend.argsOf('start_model_load')).toHaveLength(1);
    expect(localStorage.getItem('activeModel')).toBeNull();
    expect(modelStore.activeName).toBeNull();
  });

  it('asks for no stored model when one is loaded already; a refused worker is not shown while a model is ready', async () => {
    localStorage.setItem('activeModel', 'tiny.gguf');
    const backend = fakeBackend({
      ...listening,
      check_ai_ready: true,
      set_active_model: null,
      start_model_load: null,
      list_models: { files: [{ name: 'tiny.gguf', size: 1, gguf: true }], active: 'tiny.gguf', loaded: true },
    });
    await startUp(1, 0);
    expect(backend.argsOf('set_active_model')).toEqual([]);
    expect(backend.argsOf('start_model_load')).toEqual([]);
    expect(localStorage.getItem('activeModel')).toBe('tiny.gguf');
    expect(aiStatus).toMatchObject({ aiModelReady: true, aiModelLoading: false, aiModelError: '' });
    dispatchEvent('ai-model-error', '"backend_failed"');
    expect(aiStatus).toMatchObject({ aiModelReady: true, aiModelError: '' });
    // Any other failure is shown, and a refused worker while no model is ready.
    dispatchEvent('ai-model-error', '"load_failed"');
    expect(aiStatus).toMatchObject({ aiModelReady: false, aiModelError: 'load_failed' });
    dispatchEvent('ai-model-error', '"backend_failed"');
    expect(aiStatus.aiModelError).toBe('backend_failed');
  });

  it('takes back the refusal of the worker it asked for when the model turns out ready meanwhile', async () => {
    localStorage.setItem('activeModel', 'tiny.gguf');
    let ready = false;
    const backend = fakeBackend({
      ...listening,
      check_ai_ready: () => ready,
      set_active_model: null,
      // The load of an earlier page ends as this one asks: its own worker is refused.
      start_model_load: () => {
        ready = true;
        dispatchEvent('ai-model-error', '"backend_failed"');
        return null;
      },
      list_models: { files: [{ name: 'tiny.gguf', size: 1, gguf: true }], active: 'tiny.gguf', loaded: true },
    });
    await startUp(1, 0);
    expect(backend.argsOf('start_model_load')).toHaveLength(1);
    expect(aiStatus).toMatchObject({ aiModelReady: true, aiModelLoading: false, aiModelError: '' });
  });

  it('applies the model events, an empty error counting as ram_exceeded', async () => {
    fakeBackend({ ...listening, check_ai_ready: true, list_models: { files: [], active: null, loaded: true } });
    await startUp(1, 0);
    expect(aiStatus.aiModelReady).toBe(true);
    dispatchEvent('ai-model-error', '');
    expect(aiStatus).toMatchObject({ aiModelReady: false, aiModelLoading: false, aiModelError: 'ram_exceeded' });
    dispatchEvent('ai-model-ready', null);
    expect(aiStatus).toMatchObject({ aiModelReady: true, aiModelError: '' });
    dispatchEvent('ai-model-error', '"insufficient_ram"');
    expect(aiStatus.aiModelError).toBe('insufficient_ram');
  });
});

describe('chooseView', () => {
  const base = { modelError: '', currentView: 'chapters' as const, novelOpen: false, chapterOpen: false, novelsLoaded: true };
  // Every view built, so that the rows' needs decide.
  const built = Object.fromEntries(
    Object.entries(VIEWS).map(([name, row]) => [name, { ...row, load: row.load ?? (() => Promise.reject(new Error('unused'))) }]),
  ) as Record<View, ViewRow>;
  it.each([
    [{ modelError: 'insufficient_ram', currentView: 'search' }, 'welcome'],
    [{ currentView: 'trace' }, 'welcome'],
    [{ currentView: 'trace', novelOpen: true }, 'trace'],
    [{ currentView: 'chapters', novelOpen: true }, 'chapters'],
    [{ currentView: 'paragraphs', chapterOpen: false }, 'welcome'],
    [{ currentView: 'paragraphs', chapterOpen: true }, 'paragraphs'],
    [{ currentView: 'models' }, 'models'],
    [{ currentView: 'chapters', novelsLoaded: false }, 'none'],
  ] as const)('%j shows %s', (state, view) => {
    expect(chooseView({ ...base, ...state }, built)).toBe(view);
  });

  it('shows the welcome page for a view that is not built yet', () => {
    const unbuilt = { ...built, models: { ...built.models, load: null } };
    expect(chooseView({ ...base, currentView: 'models' }, unbuilt)).toBe('welcome');
  });
});
