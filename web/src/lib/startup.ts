import { invoke } from './bridge';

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
