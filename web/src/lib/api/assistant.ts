// Assistant requests. The answers arrive as events (./events.ts); the commands answer null, or
// reject an action the backend does not handle.
import { invoke } from './bridge';

// The object of "ai_infer": the common keys, then the keys of each action.
export interface AiRequest {
  action: string;
  lang?: string;
  novel_name?: string;
  novel_id?: number;
  [key: string]: unknown;
}

export const assistant = {
  checkAiReady: (): Promise<boolean> => invoke('check_ai_ready'),
  aiInfer: (request: AiRequest): Promise<null> => invoke('ai_infer', { request }),
  aiCancel: (): Promise<null> => invoke('ai_cancel'),
  primeData: (novelId: number, novelName: string, lang: string): Promise<null> =>
    invoke('prime_data', { novelId, novelName, lang }),
  dataKvExists: (novelId: number, lang: string): Promise<boolean> => invoke('data_kv_exists', { novelId, lang }),
  invalidateDataKv: (novelId: number): Promise<null> => invoke('invalidate_data_kv', { novelId }),
  invalidatePersonaKv: (novelId: number): Promise<null> => invoke('invalidate_persona_kv', { novelId }),
};
