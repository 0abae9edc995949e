// The envelope of the data commands, and reading it.

export interface CommandResponse<T> {
  success: boolean;
  data: T | null;
  error: string | null;
}

export type Reply<T> = Promise<CommandResponse<T>>;

// The data of an answer that succeeded and carries data, else null.
export function dataOf<T>(response: CommandResponse<T>): T | null {
  return response.success && response.data !== null && response.data !== undefined ? response.data : null;
}
