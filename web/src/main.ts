import { mount } from 'svelte';
import { startUp } from '$lib/startup';
import './app.css';

// The shell's code loads while the start-up asks its first questions; it is mounted once they
// are answered, before `appReady` shows the window (startup.ts).
const shell = import('./App.svelte');
void startUp(30, 100, async () => {
  try {
    mount((await shell).default, { target: document.getElementById('app')! });
  } catch (error: unknown) {
    console.error('the page could not load:', error);
  }
});
