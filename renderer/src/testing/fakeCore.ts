// A stand-in for the native side in page tests: it records every call (commands and shell operations
// alike), answers from a table, and can hold a call's answer until the test settles it.
import type { Invoke } from '../core/transport';

export interface RecordedCall {
  name: string;
  args: Record<string, unknown>;
}

// A fixed value, a function of the arguments (throw a text to fail), or a failure.
export type FakeAnswer = unknown | ((args: Record<string, unknown>) => unknown) | { fail: string };

export interface HeldCall extends RecordedCall {
  resolve(value?: unknown): void;
  reject(text: string): void;
}

export interface FakeCore {
  invoke: Invoke;
  calls: RecordedCall[];
  callsOf(name: string): RecordedCall[];
  // The telemetry payloads sent so far, in order.
  payloads(): Record<string, unknown>[];
  // The event names sent so far, in order.
  events(): string[];
  answer(name: string, answer: FakeAnswer): void;
  fail(name: string, text: string): void;
  // From now on calls of `name` wait until the test settles them (see `held`).
  hold(name: string): void;
  // Later calls of `name` are answered at once again; waiting ones stay waiting.
  release(name: string): void;
  // Takes the calls of `name` that are waiting, oldest first, to settle them: each call is handed
  // out once.
  held(name: string): HeldCall[];
}

const unknownName = (name: string) => `Command ${name} not found`;

// Answers for the commands the frame calls at start: no saved session, and every other command
// answers null unless the test says otherwise.
export function createFakeCore(answers: Record<string, FakeAnswer> = {}): FakeCore {
  const table = new Map<string, FakeAnswer>(Object.entries({ load_login_session: null, ...answers }));
  const holding = new Set<string>();
  const waiting: HeldCall[] = [];
  const calls: RecordedCall[] = [];

  function settle(name: string, args: Record<string, unknown>): Promise<unknown> {
    if (!table.has(name)) return Promise.resolve(null);
    const answer = table.get(name);
    if (answer && typeof answer === 'object' && 'fail' in answer && typeof answer.fail === 'string')
      return Promise.reject(answer.fail);
    if (typeof answer === 'function') {
      try {
        return Promise.resolve((answer as (a: Record<string, unknown>) => unknown)(args));
      } catch (text) {
        return Promise.reject(typeof text === 'string' ? text : String(text));
      }
    }
    return Promise.resolve(answer);
  }

  const invoke = (<T>(name: string, args: object = {}): Promise<T> => {
    // The arguments as they would cross the bridge: JSON, so undefined members vanish.
    const sent = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
    const call = { name, args: sent };
    calls.push(call);
    if (name === '') return Promise.reject(unknownName(name));
    if (holding.has(name)) {
      return new Promise<T>((resolve, reject) => {
        waiting.push({ ...call, resolve: (value) => resolve((value ?? null) as T), reject: (text) => reject(text) });
      });
    }
    return settle(name, sent) as Promise<T>;
  }) as Invoke;

  return {
    invoke,
    calls,
    callsOf: (name) => calls.filter((c) => c.name === name),
    payloads: () => calls.filter((c) => c.name === 'track_telemetry_event').map((c) => c.args.payload as Record<string, unknown>),
    events: () =>
      calls.filter((c) => c.name === 'track_telemetry_event').map((c) => (c.args.payload as { event: string }).event),
    answer: (name, answer) => void table.set(name, answer),
    fail: (name, text) => void table.set(name, { fail: text }),
    hold: (name) => void holding.add(name),
    release: (name) => void holding.delete(name),
    held(name) {
      const mine = waiting.filter((c) => c.name === name);
      for (const call of mine) waiting.splice(waiting.indexOf(call), 1);
      return mine;
    },
  };
}
