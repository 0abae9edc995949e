import { mount } from 'svelte';
import App from './App.svelte';
import { startUp } from '$lib/startup';
import './app.css';

// The shell is mounted once the start-up's first questions are answered, and before `appReady`
// shows the window (startup.ts).
void startUp(30, 100, async () => {
  mount(App, { target: document.getElementById('app')! });
});
