import { api, type ModelFile } from '$lib/api';
import { readStored, writeStored } from '$lib/storage';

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
      const list = await api.listModels();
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
      this.present = Boolean(await api.modelExists());
    } catch {
      // unknown
    }
    try {
      const progress = await api.partialProgress();
      if (progress) this.partial = progress;
    } catch {
      // unknown
    }
  }

  async setActive(name: string | null): Promise<void> {
    try {
      await api.setActiveModel(name);
    } catch {
      // the choice stands here either way
    }
    this.activeName = name;
  }

  async bootLoad(): Promise<void> {
    const stored = readStored('activeModel');
    if (stored) {
      try {
        await api.setActiveModel(stored);
        await api.startModelLoad();
      } catch {
        // the outcome, if any, arrives as a model event
      }
    }
    await this.loadModels();
    if (stored && !this.files.some((file) => file.gguf && file.name === stored)) {
      writeStored('activeModel', null);
      try {
        await api.setActiveModel(null);
      } catch {
        // nothing to clear
      }
      this.activeName = null;
      this.activeStored = null;
    }
  }
}

export const modelStore = new ModelStore();
