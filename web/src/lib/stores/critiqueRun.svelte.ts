export class CritiqueRunStore {
  running = $state(false);
}

export const critiqueRun = new CritiqueRunStore();
