import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { fakeBackend, ok, type FakeBackend } from '../../test/fakeBackend';
import type { Novel } from '$lib/api';
import { dispatchEvent } from '$lib/api/bridge';
import { i18n } from '$lib/i18n/i18n.svelte';
import { aiStatus } from '$lib/stores/aiStatus.svelte';
import { aiTickets } from '$lib/stores/aiTickets';
import { dataPrime } from '$lib/stores/dataPrime.svelte';
import { novelStore } from '$lib/stores/novels.svelte';
import PrimeDataButton from './PrimeDataButton.svelte';

let target: HTMLElement;
let component: ReturnType<typeof mount> | null = null;
let backend: FakeBackend;

async function settle(): Promise<void> {
  for (let i = 0; i < 4; i++) {
    await new Promise((resolve) => setTimeout(resolve, 0));
    flushSync();
  }
}

const button = () => target.querySelector<HTMLButtonElement>('button');

beforeEach(() => {
  backend = fakeBackend({ 'plugin:event|listen': (args) => args.handler, prime_data: null, data_kv_exists: false, get_knowledge_list: ok([{ id: 1 }]) });
  i18n.language = 'en';
  aiStatus.aiModelReady = true;
  novelStore.novels = [{ id: 3, title: 'Nights' } as Novel];
  novelStore.currentNovelId = 3;
  Object.assign(dataPrime, { ready: false, hasData: true, priming: false, done: false });
  target = document.body.appendChild(document.createElement('div'));
  component = mount(PrimeDataButton, { target });
  flushSync();
});

afterEach(async () => {
  if (component) await unmount(component);
  target.remove();
  while (aiTickets.tickets.length > 0) dispatchEvent('ai-done', 'null');
});

describe('PrimeDataButton', () => {
  it('is offered only with a ready model, data, and no cached state', () => {
    expect(button()?.textContent?.trim()).toBe('Initialize data');
    for (const change of [{ ready: true }, { hasData: false }]) {
      Object.assign(dataPrime, { ready: false, hasData: true }, change);
      flushSync();
      expect(button()).toBeNull();
    }
    Object.assign(dataPrime, { ready: false, hasData: true });
    aiStatus.aiModelReady = false;
    flushSync();
    expect(button()).toBeNull();
  });

  it('primes once however often it is clicked, and comes back after a missing model', async () => {
    button()!.click();
    flushSync();
    expect(button()?.disabled).toBe(true);
    expect(button()?.textContent).toContain('Initializing…');
    button()!.click();
    await settle();
    expect(backend.argsOf('prime_data')).toEqual([{ novelId: 3, novelName: 'Nights', lang: 'en' }]);
    dispatchEvent('ai-error', '"not_ready"');
    flushSync();
    expect(button()?.disabled).toBe(false);
    expect(button()?.textContent?.trim()).toBe('Initialize data');
  });

  it('goes from "✓ Done" straight to no button, whatever a refresh answers late', async () => {
    vi.useFakeTimers();
    try {
      const answers: ((exists: boolean) => void)[] = [];
      backend = fakeBackend({
        'plugin:event|listen': (args) => args.handler,
        prime_data: null,
        data_kv_exists: () => new Promise<boolean>((resolve) => answers.push(resolve)),
        get_knowledge_list: ok([{ id: 1 }]),
      });
      const first = dataPrime.refresh(3, 'en');
      await vi.advanceTimersByTimeAsync(0);
      answers.shift()!(false);
      await first;
      flushSync();
      button()!.click();
      // A refresh asked while priming (the data tab shown again) answers only after the end.
      void dataPrime.refresh(3, 'en');
      await vi.advanceTimersByTimeAsync(0);
      dispatchEvent('data-primed', '120');
      flushSync();
      expect(button()?.textContent?.trim()).toBe('✓ Done');
      answers.shift()!(false);
      await vi.advanceTimersByTimeAsync(0);
      flushSync();
      expect(button()?.textContent?.trim()).toBe('✓ Done');

      // Done ends while the refresh it asks for is still out: no red button in between.
      await vi.advanceTimersByTimeAsync(1300);
      flushSync();
      expect(button()).toBeNull();
      expect(backend.argsOf('data_kv_exists')).toHaveLength(3);
      answers.shift()!(true);
      await vi.advanceTimersByTimeAsync(0);
      flushSync();
      expect(button()).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});
