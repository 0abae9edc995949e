import { invoke, listen } from './bridge';
import { readStored } from './storage';
import { aiStatus } from './stores/aiStatus.svelte';
import { modelStore } from './stores/models.svelte';
import { novelStore } from './stores/novels.svelte';
import type { View } from './stores/ui.svelte';

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits until the backend answers "check_ai_ready" (any answer counts), at most `tries` times
// `delayMs` apart; after that the start-up goes on anyway.
export async function waitForBackend(tries = 30, delayMs = 100): Promise<boolean> {
  for (let attempt = 0; attempt < tries; attempt++) {
    try {
      await invoke('check_ai_ready');
      return true;
    } catch {
      if (attempt < tries - 1) await sleep(delayMs);
    }
  }
  return false;
}

// The page's start-up with the backend. Every load catches its own failure, so "app_ready" is
// always sent and the window always appears.
export async function startUp(tries = 30, delayMs = 100): Promise<void> {
  await waitForBackend(tries, delayMs);
  // Independent of one another: asked at once, so the window shows one round trip sooner.
  await Promise.all([novelStore.loadNovels(), modelStore.checkPresent(), modelStore.loadModels()]);
  aiStatus.aiModelLoading = readStored('activeModel') !== null;
  try {
    await invoke('app_ready');
  } catch (error) {
    console.error('app_ready failed:', error);
  }
  await listen<string>('ai-model-ready', () => {
    aiStatus.aiModelReady = true;
    aiStatus.aiModelLoading = false;
    aiStatus.aiModelError = '';
    modelStore.loaded = true;
    void modelStore.loadModels();
  });
  await listen<string>('ai-model-error', (event) => {
    aiStatus.aiModelReady = false;
    aiStatus.aiModelLoading = false;
    aiStatus.aiModelError = typeof event.payload === 'string' && event.payload !== '' ? event.payload : 'ram_exceeded';
    modelStore.loaded = false;
    void modelStore.loadModels();
  });
  await listen('ai-model-unloaded', () => {
    aiStatus.aiModelReady = false;
    aiStatus.aiModelLoading = false;
    modelStore.loaded = false;
    void modelStore.loadModels();
  });
  await modelStore.bootLoad();
  if (readStored('activeModel') === null) aiStatus.aiModelLoading = false;
  try {
    if ((await invoke<boolean>('check_ai_ready')) === true) {
      aiStatus.aiModelReady = true;
      aiStatus.aiModelLoading = false;
      modelStore.loaded = true;
    }
  } catch {
    // not answering: the model events will tell
  }
}

export type MainView = View | 'welcome' | 'none';

// The view of the main area; the first matching condition wins.
export function chooseView(state: {
  modelError: string;
  currentView: View;
  novelOpen: boolean;
  chapterOpen: boolean;
  novelsLoaded: boolean;
}): MainView {
  if (state.modelError === 'insufficient_ram') return 'welcome';
  const view = state.currentView;
  if (view === 'chapters' && state.novelOpen) return 'chapters';
  if (view === 'paragraphs' && state.chapterOpen) return 'paragraphs';
  if (view === 'search' || view === 'repetition' || view === 'export' || view === 'import') return view;
  if ((view === 'trace' || view === 'critique') && state.novelOpen) return view;
  if (view === 'rep_results' || view === 'edit' || view === 'models') return view;
  return state.novelsLoaded ? 'welcome' : 'none';
}
