// The one way a failure becomes the text shown: a rejection's message (or the rejection as text),
// or a failed answer's `error`; the caller's fallback when that is empty.
import type { CommandResponse } from '$lib/api/response';

export function rejectionText(rejection: unknown, fallback = ''): string {
  let text = '';
  if (typeof rejection === 'string') text = rejection;
  else if (rejection instanceof Error) text = rejection.message;
  else if (rejection !== null && rejection !== undefined) text = String(rejection);
  return text !== '' ? text : fallback;
}

export function failureText(response: CommandResponse<unknown>, fallback: string): string {
  return response.error ? response.error : fallback;
}
