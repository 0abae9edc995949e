import { mount } from 'svelte';
import App from './App.svelte';
import { startUp } from '$lib/startup';
import { areaPlaces, keepPlace, readPlace, restartNotice, restorePlace, takeRestarted } from '$lib/shell/restart.svelte';
import './app.css';

// The page the window loaded again after its process ended goes back to the author's place.
const restarted = takeRestarted();
const place = restarted ? readPlace() : null;
if (place) areaPlaces.keep(place.areas);

// The shell is mounted once the start-up's first questions are answered, and before `appReady`
// shows the window (startup.ts).
void startUp(30, 100, async () => {
  mount(App, { target: document.getElementById('app')! });
  restartNotice.shown = restarted;
  restorePlace(place)
    .catch((error: unknown) => console.error('the place could not be restored:', error))
    .finally(keepPlace);
});
