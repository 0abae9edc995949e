import { api, onEvent, type DownloadProgress, type ModelFile } from '$lib/api';
import { rejectionText } from '$lib/errors';
import { i18n } from '$lib/i18n/i18n.svelte';
import { readStored, writeStored } from '$lib/storage';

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

  // The two questions are independent: asked at once.
  async checkPresent(): Promise<void> {
    await Promise.all([
      api.modelExists().then(
        (present) => (this.present = Boolean(present)),
        () => {}, // unknown
      ),
      api.partialProgress().then(
        (progress) => {
          if (progress) this.partial = progress;
        },
        () => {}, // unknown
      ),
    ]);
  }

  async setActive(name: string | null): Promise<void> {
    try {
      await api.setActiveModel(name);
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
      await api.unloadModel();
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
      await api.reloadModel();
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
      imported = (await api.importModelFile()) === true;
    } catch (error) {
      // Replacing the loaded model's file is refused; the author has to know why.
      const text = rejectionText(error);
      if (text.includes('unload_first')) this.opError = text;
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
      await api.deleteModelFile(name);
    } catch (error) {
      this.opError = rejectionText(error, i18n.t('unknownError'));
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
    const stop = await onEvent('model-download-progress', (progress) => {
      if (progress) this.progress = progress;
    });
    try {
      await api.downloadModel();
    } catch (error) {
      const text = rejectionText(error, i18n.t('unknownError'));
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
      await api.pauseDownload();
    } catch {
      // nothing running
    }
  }

  async cancelDownload(): Promise<void> {
    try {
      await api.cancelDownload();
    } catch {
      // nothing running
    }
  }

  // True when a partial file was deleted.
  async discardPartial(): Promise<boolean> {
    let discarded = false;
    try {
      discarded = (await api.discardPartial()) === true;
    } catch {
      // none there
    }
    await this.loadModels();
    await this.checkPresent();
    return discarded;
  }

  // The stored model is asked for only when `load` (no model is loaded yet); a name whose file
  // is gone is forgotten either way.
  async bootLoad(load = true): Promise<void> {
    const stored = readStored('activeModel');
    if (stored && load) {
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
