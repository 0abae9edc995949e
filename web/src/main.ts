import { mount } from 'svelte';
import { startUp } from '$lib/startup';
import './app.css';

// The shell's code loads while the start-up's first questions are out (asked for a task later,
// so that their answers do not queue behind its parsing); it is mounted once they are answered,
// before `appReady` shows the window (startup.ts).
const shell = new Promise((resolve) => setTimeout(resolve, 0)).then(() => import('./App.svelte'));
void startUp(30, 100, async () => {
  try {
    mount((await shell).default, { target: document.getElementById('app')! });
  } catch (error: unknown) {
    console.error('the page could not load:', error);
  }
});
