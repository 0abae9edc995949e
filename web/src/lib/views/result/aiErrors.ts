// The text shown for the way an assistant request failed.
import type { AiErrorCode } from '$lib/api';
import type { TextKey } from '$lib/i18n/i18n.svelte';
import type { AiErrorType } from '$lib/stores/aiRun.svelte';

const AI_ERROR_KEYS: Record<AiErrorCode, TextKey> = {
  not_ready: 'modelNotReady',
  empty_sys: 'aiError',
  ensure_sys_failed: 'aiError',
  prompt_too_long: 'promptTooLong',
  decode_failed: 'aiError',
  cancelled: 'aiError',
};

export function aiErrorKey(type: AiErrorType): TextKey {
  return type === '' || type === 'error' ? 'aiError' : AI_ERROR_KEYS[type];
}
