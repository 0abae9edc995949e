import { api, onEvent } from '$lib/api';
import { readStored } from '$lib/storage';
import { aiStatus } from '$lib/stores/aiStatus.svelte';
import { modelStore } from '$lib/stores/models.svelte';
import { novelStore } from '$lib/stores/novels.svelte';
import type { View } from '$lib/stores/ui.svelte';
import { VIEWS, type ViewRow } from '$lib/views/registry';

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits until the backend answers `checkAiReady` (any answer counts), at most `tries` times
// `delayMs` apart; after that the start-up goes on anyway. The answer (true when a model is
// loaded), or null when none came.
export async function waitForBackend(tries = 30, delayMs = 100): Promise<boolean | null> {
  for (let attempt = 0; attempt < tries; attempt++) {
    try {
      return (await api.checkAiReady()) === true;
    } catch {
      if (attempt < tries - 1) await sleep(delayMs);
    }
  }
  return null;
}

// The page's start-up with the backend. Every load catches its own failure, so `appReady` is
// always sent and the window always appears. `beforeAppReady` mounts the shell: the questions
// go before it, since an answer that arrives during the page's first layout waits for its end,
// and `appReady` after it, so that the window shows the page's content from its first frame.
export async function startUp(tries = 30, delayMs = 100, beforeAppReady: () => Promise<void> = async () => {}): Promise<void> {
  // Independent of one another: asked at once, so the window shows sooner.
  const load = () => Promise.all([novelStore.loadNovels(), modelStore.checkPresent(), modelStore.loadModels()]);
  // The first question goes with the loads: a backend that answers it has answered them too.
  // One that does not is waited for as before, and then asked for them again.
  let [modelReady] = await Promise.all([waitForBackend(1, 0), load()]);
  if (modelReady === null) {
    await sleep(delayMs);
    modelReady = await waitForBackend(tries - 1, delayMs);
    await load();
  }
  aiStatus.aiModelLoading = readStored('activeModel') !== null;
  try {
    await beforeAppReady();
  } catch (error) {
    console.error('the page could not be built:', error);
  }
  try {
    await api.appReady();
  } catch (error) {
    console.error('appReady failed:', error);
  }
  await onEvent('ai-model-ready', () => {
    aiStatus.aiModelReady = true;
    aiStatus.aiModelLoading = false;
    aiStatus.aiModelError = '';
    modelStore.loaded = true;
    void modelStore.loadModels();
  });
  await onEvent('ai-model-error', (code) => {
    // A second worker was refused the backend that the loaded model holds: that model goes on.
    if (code === 'backend_failed' && aiStatus.aiModelReady) return;
    aiStatus.aiModelReady = false;
    aiStatus.aiModelLoading = false;
    aiStatus.aiModelError = typeof code === 'string' && code !== '' ? code : 'ram_exceeded';
    modelStore.loaded = false;
    void modelStore.loadModels();
  });
  await onEvent('ai-model-unloaded', () => {
    aiStatus.aiModelReady = false;
    aiStatus.aiModelLoading = false;
    modelStore.loaded = false;
    void modelStore.loadModels();
  });
  // A page loaded again (a reload, a restart after its process ended) finds the model loaded:
  // asking for it again would only start a worker that the backend refuses.
  await modelStore.bootLoad(modelReady !== true);
  if (readStored('activeModel') === null) aiStatus.aiModelLoading = false;
  try {
    if ((await api.checkAiReady()) === true) {
      aiStatus.aiModelReady = true;
      aiStatus.aiModelLoading = false;
      modelStore.loaded = true;
      // The refusal of a worker asked for while the model became ready is no failure.
      if (aiStatus.aiModelError === 'backend_failed') aiStatus.aiModelError = '';
    }
  } catch {
    // not answering: the model events will tell
  }
}

export type MainView = View | 'none';

// The view of the main area: the welcome page while the memory is too small for a model; else
// the current view when it is built and what it needs is open; else the welcome page, or
// nothing before the novels have loaded.
export function chooseView(
  state: {
    modelError: string;
    currentView: View;
    novelOpen: boolean;
    chapterOpen: boolean;
    novelsLoaded: boolean;
  },
  views: Record<View, ViewRow> = VIEWS,
): MainView {
  if (state.modelError === 'insufficient_ram') return 'welcome';
  const row = views[state.currentView];
  const open = row.needs === 'nothing' || (row.needs === 'novel' ? state.novelOpen : state.chapterOpen);
  if (row.load !== null && open) return state.currentView;
  return state.novelsLoaded ? 'welcome' : 'none';
}
