import { api } from '$lib/api';

export class DataPrimeStore {
  ready = $state(false);
  hasData = $state(false);
  priming = $state(false);
  done = $state(false);

  async refresh(novelId: number | null, lang: string): Promise<void> {
    if (novelId === null) {
      this.ready = false;
      this.hasData = false;
      return;
    }
    try {
      this.ready = Boolean(await api.dataKvExists(novelId, lang));
    } catch {
      this.ready = false;
    }
    try {
      const response = await api.getKnowledgeList(novelId, '', 1, 0);
      this.hasData = Boolean(response.success && response.data && response.data.length > 0);
    } catch {
      this.hasData = false;
    }
  }
}

export const dataPrime = new DataPrimeStore();
