// The model commands the model manager needs beyond the start-up ones. They answer bare values
// and reject with a short code ("unload_first", "bad_name", "bad_file", "paused", "cancelled",
// "no_internet", "http_404", ...) or the system's text.
import { invoke } from '../../bridge';

// Bytes of a download: so far and in all.
export interface DownloadProgress {
  downloaded: number;
  total: number;
}

export const modelCommands = {
  unloadModel: (): Promise<null> => invoke('unload_model'),
  reloadModel: (): Promise<null> => invoke('reload_model'),
  // False when the author dismissed the file dialog.
  importModelFile: (): Promise<boolean> => invoke('import_model_file'),
  deleteModelFile: (name: string): Promise<null> => invoke('delete_model_file', { name }),
  downloadModel: (): Promise<null> => invoke('download_model'),
  pauseDownload: (): Promise<null> => invoke('pause_download'),
  cancelDownload: (): Promise<null> => invoke('cancel_download'),
  // False when there was no partial file to delete.
  discardPartial: (): Promise<boolean> => invoke('discard_partial'),
  // GiB of physical memory, fractional; 0 when unknown.
  getDeviceRamGb: (): Promise<number> => invoke('get_device_ram_gb'),
};

export const DOWNLOAD_PROGRESS_EVENT = 'model-download-progress';
