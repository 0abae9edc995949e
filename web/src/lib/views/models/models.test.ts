import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { fakeBackend } from '../../../test/fakeBackend';
import { dispatchEvent } from '$lib/api/bridge';
import { i18n } from '$lib/i18n/i18n.svelte';
import { isPlaceholder, webSearchAddress } from '$lib/settings';
import { aiStatus } from '$lib/stores/aiStatus.svelte';
import { ModelStore, modelStore } from '$lib/stores/models.svelte';
import type { ModelFile } from '$lib/api';
import ModelManagerPage from './ModelManagerPage.svelte';
import { isHeavy, modelErrorKey, ramShareText, sizeText } from './models';

const GIB = 1073741824;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('model sizes, weight and failure texts', () => {
  it('formats a file row size, the known names by their label', () => {
    const cases: [string, number, string][] = [
      ['a.gguf', 900 * 1048576, '900 MB'],
      ['a.gguf', 2147483648, '2.00 GB'],
      ['a.gguf', GIB - 1, '1024 MB'],
      ['a.gguf', GIB, '1.00 GB'],
      ['a.gguf.part', 0, '0 MB'],
      ['qwen2.5-3b-instruct-q4_k_m.gguf', 12345, '1.95 GB'],
    ];
    for (const [name, size, text] of cases) expect(sizeText({ name, size }), `${name} ${size}`).toBe(text);
  });

  it('weighs a model against a fifth of the memory; unknown memory weighs nothing', () => {
    expect(ramShareText(8)).toBe('1.6 GB');
    expect(ramShareText(15.6)).toBe('3.1 GB');
    expect(isHeavy(1.95 * GIB, 8)).toBe(true);
    expect(isHeavy(1.6 * GIB, 8)).toBe(false);
    expect(isHeavy(100 * GIB, 0)).toBe(false);
  });

  it('maps failure codes to texts, unknown ones to the memory text', () => {
    expect(modelErrorKey('arch_unsupported')).toBe('model_errArch');
    expect(modelErrorKey('context_failed')).toBe('model_errContext');
    expect(modelErrorKey('ram_exceeded')).toBe('model_errRamExceeded');
    expect(modelErrorKey('something_new')).toBe('model_errRamExceeded');
  });

  it('tells placeholder addresses from real ones', () => {
    const cases: [string, boolean][] = [
      ['https://varno.example', true],
      ['https://varno.example/en/privacy', true],
      ['contact@varno.example', true],
      ['mailto:someone@example.com', true],
      ['https://www.example.org/x', true],
      ['https://shop.test', true],
      ['', true],
      ['not an address', true],
      ['https://huggingface.co/models?library=gguf', false],
      ['mailto:contact@varno.com', false],
      ['https://example.community', false],
    ];
    for (const [address, placeholder] of cases) expect(isPlaceholder(address), address).toBe(placeholder);
    expect(webSearchAddress('"a b.gguf" gguf')).toBe('https://www.google.com/search?q=%22a%20b.gguf%22%20gguf');
  });
});

const file = (name: string, size = 1000, gguf = true): ModelFile => ({ name, size, gguf });

describe('ModelStore operations', () => {
  it('unloads: forgets the stored choice and reloads the list', async () => {
    localStorage.setItem('activeModel', 'm.gguf');
    const store = new ModelStore();
    const backend = fakeBackend({
      unload_model: () => {
        throw 'worker gone';
      },
      list_models: { active: 'm.gguf', files: [file('m.gguf')], loaded: false },
    });
    store.opError = 'old';
    await store.unload();
    expect(localStorage.getItem('activeModel')).toBeNull();
    expect(store.activeStored).toBeNull();
    expect(store.opError).toBe('');
    expect(backend.calls.map((call) => call.cmd)).toEqual(['unload_model', 'list_models']);
  });

  it('reloads: stores the active model as the one to load at start', async () => {
    const store = new ModelStore();
    store.activeName = 'm.gguf';
    const backend = fakeBackend({ reload_model: null, list_models: { active: 'm.gguf', files: [file('m.gguf')], loaded: false } });
    await store.reload();
    expect(localStorage.getItem('activeModel')).toBe('m.gguf');
    expect(store.activeStored).toBe('m.gguf');
    expect(backend.calls.map((call) => call.cmd)).toEqual(['reload_model', 'list_models']);
  });

  it('imports: keeps the active choice; a dismissed dialog or a failure answers false', async () => {
    const store = new ModelStore();
    store.activeName = 'a.gguf';
    let answer: unknown = true;
    const backend = fakeBackend({
      import_model_file: () => {
        if (answer instanceof Error) throw answer.message;
        return answer;
      },
      set_active_model: null,
      list_models: { active: 'a.gguf', files: [file('a.gguf'), file('b.gguf')], loaded: false },
      model_exists: true,
      partial_progress: { downloaded: 0, total: 1929903008 },
    });
    expect(await store.importModel()).toBe(true);
    expect(backend.argsOf('set_active_model')).toEqual([{ name: 'a.gguf' }]);
    expect(store.files.map((entry) => entry.name)).toEqual(['a.gguf', 'b.gguf']);

    answer = false;
    backend.calls.length = 0;
    expect(await store.importModel()).toBe(false);
    expect(backend.calls.map((call) => call.cmd)).toEqual(['import_model_file']);

    answer = new Error('bad_file');
    expect(await store.importModel()).toBe(false);
    expect(store.opError).toBe('');
    answer = new Error('unload_first');
    expect(await store.importModel()).toBe(false);
    expect(store.opError).toBe('unload_first');
  });

  it('deletes: a refusal keeps its text and the list; success reloads', async () => {
    const store = new ModelStore();
    let refuse = true;
    const backend = fakeBackend({
      delete_model_file: () => {
        if (refuse) throw 'unload_first';
        return null;
      },
      list_models: { active: null, files: [], loaded: false },
      model_exists: false,
      partial_progress: { downloaded: 0, total: 1929903008 },
    });
    await store.deleteFile('m.gguf');
    expect(store.opError).toBe('unload_first');
    expect(backend.calls.map((call) => call.cmd)).toEqual(['delete_model_file']);
    refuse = false;
    await store.deleteFile('m.gguf');
    expect(store.opError).toBe('');
    expect(backend.argsOf('delete_model_file')).toEqual([{ name: 'm.gguf' }, { name: 'm.gguf' }]);
    expect(backend.calls.map((call) => call.cmd).slice(-2)).toEqual(['model_exists', 'partial_progress']);
  });

  it('downloads with progress; a pause is no failure, a network failure is kept', async () => {
    const store = new ModelStore();
    let finish: (error?: string) => void = () => {};
    fakeBackend({
      'plugin:event|listen': 1,
      'plugin:event|unlisten': null,
      download_model: () =>
        new Promise((resolve, reject) => {
          finish = (error) => (error ? reject(error) : resolve(null));
        }),
      pause_download: null,
      list_models: { active: null, files: [file('qwen2.5-3b-instruct-q4_k_m.gguf.part', 5, false)], loaded: false },
      model_exists: false,
      partial_progress: { downloaded: 5, total: 1929903008 },
    });
    const running = store.download();
    await settle();
    expect(store.downloading).toBe(true);
    dispatchEvent('model-download-progress', '{"downloaded":2000000,"total":1929903008}');
    expect(store.progress).toEqual({ downloaded: 2000000, total: 1929903008 });
    await store.download(); // a second one does not start
    await store.pauseDownload();
    finish('paused');
    await running;
    expect(store.downloading).toBe(false);
    expect(store.downloadError).toBe('');
    expect(store.partial).toEqual({ downloaded: 5, total: 1929903008 });
    // After the download, its events no longer reach the store.
    dispatchEvent('model-download-progress', '{"downloaded":9,"total":9}');
    expect(store.progress.downloaded).toBe(2000000);

    const again = store.download();
    await settle();
    finish('no_internet');
    await again;
    expect(store.downloadError).toBe('no_internet');
  });
});

describe('ModelManagerPage', () => {
  let target: HTMLElement;
  let component: ReturnType<typeof mount> | null = null;

  beforeEach(() => {
    target = document.createElement('div');
    document.body.append(target);
    i18n.language = 'en';
    aiStatus.aiModelError = '';
    modelStore.files = [];
    modelStore.opError = '';
  });

  afterEach(() => {
    if (component) void unmount(component);
    component = null;
    target.remove();
  });

  const text = (selector: string) => target.querySelector(selector)?.textContent?.trim() ?? null;
  const row = (name: string) => target.querySelector(`[data-model="${name}"]`)!;

  async function show(list: { active: string | null; files: ModelFile[]; loaded: boolean }, ram: number, extra = {}) {
    const backend = fakeBackend({
      list_models: () => list,
      model_exists: list.active !== null,
      partial_progress: { downloaded: 0, total: 1929903008 },
      get_device_ram_gb: ram,
      'plugin:event|listen': 1,
      'plugin:event|unlisten': null,
      ...extra,
    });
    component = mount(ModelManagerPage, { target });
    for (let i = 0; i < 5; i++) await settle();
    flushSync();
    return backend;
  }

  it('marks a loaded model heavy on 8 GiB and keeps its file from deletion', async () => {
    const heavy = file('qwen2.5-3b-instruct-q4_k_m.gguf', 2094000000);
    const other = file('small.gguf', 900 * 1048576);
    const partial = file('qwen2.5-3b-instruct-q4_k_m.gguf.part', 3 * 1048576, false);
    await show({ active: heavy.name, files: [heavy, partial, other], loaded: true }, 8);

    expect(text('.ram-line')).toBe('Your device memory allows a model up to 1.6 GB');
    const loaded = row(heavy.name);
    expect(loaded.querySelector('.loaded-tag')?.textContent).toBe('Loaded');
    expect(loaded.querySelector('.heavy-badge')).not.toBeNull();
    expect(text('.warn')).toBe("This model is relatively heavy for your device's memory.");
    expect(loaded.querySelector('.size')?.textContent).toBe('1.95 GB');
    expect(loaded.querySelector('.delete.dimmed')?.getAttribute('title')).toBe('Unload the model first to delete it.');
    expect(loaded.querySelector('button.delete')).toBeNull();
    expect(text(`[data-model="${heavy.name}"] .action`)).toBe('Deactivate');
    // radios are locked while a model is loaded; a partial file has none
    expect((loaded.querySelector('input[type=radio]') as HTMLInputElement).disabled).toBe(true);
    expect(row(partial.name).querySelector('input[type=radio]')).toBeNull();
    expect(row(partial.name).querySelector('.partial')?.textContent).toBe('· Partial download');
    expect(row(other.name).querySelector('.size')?.textContent).toBe('900 MB');
    // the suggested file already in the folder is dimmed and inert
    const suggestion = target.querySelector(`[data-suggestion="${heavy.name}"]`)!;
    expect(suggestion.classList.contains('there')).toBe(true);
    expect([...suggestion.querySelectorAll('button')].every((button) => button.disabled)).toBe(true);
    expect(target.querySelector('.hint .dot')?.parentElement?.textContent).not.toContain('activate it');
  });

  it('hides the memory line and every warning when the memory is unknown', async () => {
    const heavy = file('big.gguf', 40 * GIB);
    await show({ active: heavy.name, files: [heavy], loaded: true }, 0);
    expect(target.querySelector('.ram-line')).toBeNull();
    expect(target.querySelector('.heavy-badge')).toBeNull();
    expect(target.querySelector('.warn')).toBeNull();
  });

  it('deletes another file after confirmation and shows a refusal as text', async () => {
    const backend = await show(
      { active: 'a.gguf', files: [file('a.gguf'), file('b.gguf')], loaded: false },
      16,
      {
        delete_model_file: () => {
          throw 'unload_first';
        },
      },
    );
    expect(text('.hint')).toBe('Choose a model and activate it to use the assistant');
    (row('b.gguf').querySelector('button.delete') as HTMLButtonElement).click();
    flushSync();
    (row('b.gguf').querySelector('.confirm') as HTMLButtonElement).click();
    for (let i = 0; i < 3; i++) await settle();
    flushSync();
    expect(backend.argsOf('delete_model_file')).toEqual([{ name: 'b.gguf' }]);
    expect(text('.op-error')).toBe('Unload the model first to delete it.');
  });

  it('activates: clears the failure, stores the choice and waits for the model event', async () => {
    aiStatus.aiModelError = 'load_failed';
    const backend = await show({ active: 'a.gguf', files: [file('a.gguf')], loaded: false }, 16, { reload_model: null });
    expect(text('.bar-error')).toBe('⚠ Model file failed to load.');
    const button = row('a.gguf').querySelector('.action') as HTMLButtonElement;
    expect(button.textContent?.trim()).toBe('Activate');
    button.click();
    flushSync();
    expect(target.querySelector('.bar-error')).toBeNull();
    expect(button.disabled).toBe(true);
    expect(button.querySelector('.spinner')).not.toBeNull();
    await settle();
    expect(localStorage.getItem('activeModel')).toBe('a.gguf');
    expect(backend.calls.some((call) => call.cmd === 'reload_model')).toBe(true);
    dispatchEvent('ai-model-error', '"load_failed"');
    flushSync();
    expect((row('a.gguf').querySelector('.action') as HTMLButtonElement).disabled).toBe(false);
  });

  it('imports from the fetch tab and returns to the list', async () => {
    const files = [file('a.gguf')];
    await show({ active: null, files, loaded: false }, 16, {
      import_model_file: () => {
        files.push(file('new.gguf'));
        return true;
      },
    });
    const tabs = target.querySelectorAll<HTMLButtonElement>('.page-bar .tab');
    tabs[1].click();
    flushSync();
    expect(text('.pill')).toBe('Add a model from your device');
    (target.querySelector('.fetch') as HTMLButtonElement).click();
    for (let i = 0; i < 5; i++) await settle();
    flushSync();
    expect(tabs[0].classList.contains('active')).toBe(true);
    expect(row('new.gguf')).not.toBeNull();
  });

  it('opens a suggestion search and its direct link outside', async () => {
    const opened: string[] = [];
    await show({ active: null, files: [], loaded: false }, 16, {
      'plugin:shell|open': (args: { path: string }) => {
        opened.push(args.path);
        return null;
      },
    });
    expect(target.querySelector('[data-model]')).toBeNull();
    const suggestion = target.querySelector('[data-suggestion="qwen2.5-1.5b-instruct-q4_k_m.gguf"]')!;
    expect(suggestion.querySelector('.file-name')?.textContent).toBe('qwen2.5-1.5b-instruct-q4_k_m.gguf');
    (suggestion.querySelector('.file-name') as HTMLButtonElement).click();
    (suggestion.querySelector('.btn-std') as HTMLButtonElement).click();
    await settle();
    expect(opened).toEqual([
      'https://www.google.com/search?q=%22qwen2.5-1.5b-instruct-q4_k_m.gguf%22%20gguf%20huggingface',
      'https://huggingface.co/Qwen/Qwen2.5-1.5B-Instruct-GGUF/resolve/main/qwen2.5-1.5b-instruct-q4_k_m.gguf',
    ]);
  });
});

