// The application shell's start-up handshake. Opening an address outside: open_external (./bridge.ts).
import { invoke } from './bridge';

export const shell = {
  // Closes the splash window and shows the main window.
  appReady: (): Promise<null> => invoke('app_ready'),
};
