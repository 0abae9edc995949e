import { invoke } from '../bridge';
import { readStored, writeStored } from '../storage';
import type { ModelFile, ModelList } from '../types';

// Model commands' rejections are ignored here: the list is reloaded after each operation, so
// what is shown is always the folder's real state.
export class ModelStore {
  files = $state<ModelFile[]>([]);
  activeName = $state<string | null>(null);
  loaded = $state(false);
  opError = $state('');
  activeStored = $state<string | null>(readStored('activeModel'));
  present = $state(false);
  partial = $state({ downloaded: 0, total: 0 });

  async loadModels(): Promise<void> {
    try {
      const list = await invoke<ModelList>('list_models');
      this.files = [...(list?.files ?? [])].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
      this.activeName = list?.active ?? null;
      this.loaded = Boolean(list?.loaded);
    } catch {
      this.files = [];
      this.activeName = null;
      this.loaded = false;
    }
  }

  async checkPresent(): Promise<void> {
    try {
      this.present = Boolean(await invoke<boolean>('model_exists'));
    } catch {
      // unknown
    }
    try {
      const progress = await invoke<{ downloaded: number; total: number }>('partial_progress');
      if (progress) this.partial = progress;
    } catch {
      // unknown
    }
  }

  async setActive(name: string | null): Promise<void> {
    try {
      await invoke('set_active_model', { name });
    } catch {
      // the choice stands here either way
    }
    this.activeName = name;
  }

  async bootLoad(): Promise<void> {
    const stored = readStored('activeModel');
    if (stored) {
      try {
        await invoke('set_active_model', { name: stored });
        await invoke('start_model_load');
      } catch {
        // the outcome, if any, arrives as a model event
      }
    }
    await this.loadModels();
    if (stored && !this.files.some((file) => file.gguf && file.name === stored)) {
      writeStored('activeModel', null);
      try {
        await invoke('set_active_model', { name: null });
      } catch {
        // nothing to clear
      }
      this.activeName = null;
      this.activeStored = null;
    }
  }
}

export const modelStore = new ModelStore();
