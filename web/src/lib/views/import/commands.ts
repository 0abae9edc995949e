// The import page's own command: the open dialog for a ".txt" file.
import { invoke } from '../../bridge';

export interface ChosenFile {
  name: string;
  // The file's bytes, base64.
  bytes: string;
}

// null when the author dismissed the dialog; rejects with the reason the file could not be read.
export const openTextFile = (): Promise<ChosenFile | null> => invoke('open_text_file');
