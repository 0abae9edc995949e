// The model commands answer bare values and reject with a short code ("unload_first", "bad_name",
// "paused", "cancelled", ...) or the system's text.
import { invoke } from './bridge';

export interface ModelFile {
  name: string;
  size: number;
  gguf: boolean;
}

export interface ModelList {
  files: ModelFile[];
  active: string | null;
  loaded: boolean;
}

// Bytes of a download: so far and in all (0 when unknown).
export interface DownloadProgress {
  downloaded: number;
  total: number;
}

export const models = {
  listModels: (): Promise<ModelList | null> => invoke('list_models'),
  modelExists: (): Promise<boolean> => invoke('model_exists'),
  partialProgress: (): Promise<DownloadProgress | null> => invoke('partial_progress'),
  // `name` is a file name, or null to clear the choice.
  setActiveModel: (name: string | null): Promise<null> => invoke('set_active_model', { name }),
  startModelLoad: (): Promise<null> => invoke('start_model_load'),
  unloadModel: (): Promise<null> => invoke('unload_model'),
  reloadModel: (): Promise<null> => invoke('reload_model'),
  // False when the author dismissed the file dialog.
  importModelFile: (): Promise<boolean> => invoke('import_model_file'),
  deleteModelFile: (name: string): Promise<null> => invoke('delete_model_file', { name }),
  downloadModel: (): Promise<null> => invoke('download_model'),
  pauseDownload: (): Promise<null> => invoke('pause_download'),
  cancelDownload: (): Promise<null> => invoke('cancel_download'),
  discardPartial: (): Promise<boolean> => invoke('discard_partial'),
  // GiB of physical memory, 0 when unknown.
  getDeviceRamGb: (): Promise<number> => invoke('get_device_ram_gb'),
};
