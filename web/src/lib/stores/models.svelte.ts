import { invoke, listen } from '../bridge';
import { readStored, writeStored } from '../storage';
import type { ModelFile, ModelList } from '../types';
import { DOWNLOAD_PROGRESS_EVENT, modelCommands, type DownloadProgress } from '../views/models/commands';

// Model commands' rejections are ignored here, except a deletion's (and an import's refusal to
// replace the loaded model), whose text lands in `opError`: the list is reloaded after each
// operation, so what is shown is always the folder's real state.
export class ModelStore {
  files = $state<ModelFile[]>([]);
  activeName = $state<string | null>(null);
  loaded = $state(false);
  opError = $state('');
  activeStored = $state<string | null>(readStored('activeModel'));
  present = $state(false);
  partial = $state({ downloaded: 0, total: 0 });
  // The running download, if any: its last progress event, and a failure other than a pause or
  // cancel. No view starts one yet.
  downloading = $state(false);
  progress = $state<DownloadProgress>({ downloaded: 0, total: 0 });
  downloadError = $state('');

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

  async unload(): Promise<void> {
    this.opError = '';
    writeStored('activeModel', null);
    this.activeStored = null;
    try {
      await modelCommands.unloadModel();
    } catch {
      // the list below shows the real state
    }
    await this.loadModels();
  }

  async reload(): Promise<void> {
    this.opError = '';
    if (this.activeName) {
      writeStored('activeModel', this.activeName);
      this.activeStored = this.activeName;
    }
    try {
      await modelCommands.reloadModel();
    } catch {
      // the outcome arrives as a model event
    }
    await this.loadModels();
  }

  // True when a file was imported; false when the dialog was dismissed or the import failed.
  async importModel(): Promise<boolean> {
    const remembered = this.activeName;
    this.opError = '';
    let imported: boolean;
    try {
      imported = (await modelCommands.importModelFile()) === true;
    } catch (error) {
      // Replacing the loaded model's file is refused; the author has to know why.
      if (String(error).includes('unload_first')) this.opError = String(error);
      return false;
    }
    if (imported) {
      if (remembered) await this.setActive(remembered);
      await this.loadModels();
      await this.checkPresent();
    }
    return imported;
  }

  async deleteFile(name: string): Promise<void> {
    this.opError = '';
    try {
      await modelCommands.deleteModelFile(name);
    } catch (error) {
      this.opError = String(error);
      return;
    }
    await this.loadModels();
    await this.checkPresent();
  }

  // Downloads the default model file, resuming a partial one. One download at a time.
  async download(): Promise<void> {
    if (this.downloading) return;
    this.downloading = true;
    this.downloadError = '';
    const stop = await listen<DownloadProgress>(DOWNLOAD_PROGRESS_EVENT, (event) => {
      if (event.payload) this.progress = event.payload;
    });
    try {
      await modelCommands.downloadModel();
    } catch (error) {
      const text = String(error);
      if (!text.includes('cancelled') && !text.includes('paused')) this.downloadError = text;
    } finally {
      await stop();
      this.downloading = false;
    }
    await this.loadModels();
    await this.checkPresent();
  }

  // The running download stops when its next piece arrives.
  async pauseDownload(): Promise<void> {
    try {
      await modelCommands.pauseDownload();
    } catch {
      // nothing running
    }
  }

  async cancelDownload(): Promise<void> {
    try {
      await modelCommands.cancelDownload();
    } catch {
      // nothing running
    }
  }

  // True when a partial file was deleted.
  async discardPartial(): Promise<boolean> {
    let discarded = false;
    try {
      discarded = (await modelCommands.discardPartial()) === true;
    } catch {
      // none there
    }
    await this.loadModels();
    await this.checkPresent();
    return discarded;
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
