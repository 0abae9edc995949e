// The start-up's first questions (startup.ts), sent by the page's first script before the rest
// of its code has loaded: their answers travel while it is parsed, and the stores' own asking
// takes them (bridge.ts).
import { askEarly } from './bridge';

export function askStartupQuestions(): void {
  for (const cmd of ['check_ai_ready', 'get_novels', 'model_exists', 'partial_progress', 'list_models']) askEarly(cmd);
}
