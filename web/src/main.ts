import { askStartupQuestions } from '$lib/api/startup';

// The first questions go before the page's code is loaded and parsed (boot.ts).
askStartupQuestions();
import('./boot').catch((error: unknown) => console.error('the page could not load:', error));
