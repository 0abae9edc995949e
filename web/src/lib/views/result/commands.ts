// The assistant's commands. The answers arrive as events (../../stores/aiTickets.ts); "ai_infer"
// and "prime_data" answer null, or reject a request the backend does not take.
import { invoke } from '../../bridge';

// The object of "ai_infer": the common keys, then the keys of each action.
export interface AiRequest {
  action: string;
  lang: string;
  novel_name: string;
  novel_id: number;
  [key: string]: unknown;
}

export const aiInfer = (request: AiRequest): Promise<null> => invoke('ai_infer', { request });
export const aiCancel = (): Promise<null> => invoke('ai_cancel');
export const primeData = (novelId: number, novelName: string, lang: string): Promise<null> =>
  invoke('prime_data', { novelId, novelName, lang });
export const dataKvExists = (novelId: number, lang: string): Promise<boolean> => invoke('data_kv_exists', { novelId, lang });
