// A scripted backend behind the bridge: each command answers from its script entry, and
// a command without one is rejected as the dispatcher rejects unknown names.
import { setTransport, type Args } from '$lib/api/bridge';

export type Script = Record<string, ((args: Args) => unknown) | object | string | number | boolean | null>;

export interface FakeBackend {
  calls: { cmd: string; args: Args }[];
  argsOf(cmd: string): Args[];
}

export function fakeBackend(script: Script): FakeBackend {
  const calls: { cmd: string; args: Args }[] = [];
  setTransport(async (cmd, args) => {
    calls.push({ cmd, args: structuredClone(args) });
    if (!(cmd in script)) throw `Command ${cmd} not found`;
    const entry = script[cmd];
    // JSON round trip: the page only ever sees what survives the bridge.
    const answer = typeof entry === 'function' ? await (entry as (a: Args) => unknown)(args) : entry;
    return answer === undefined ? null : JSON.parse(JSON.stringify(answer));
  });
  return { calls, argsOf: (cmd) => calls.filter((call) => call.cmd === cmd).map((call) => call.args) };
}

export const ok = <T>(data: T) => ({ success: true, data, error: null });
export const fail = (error: string | null) => ({ success: false, data: null, error });
