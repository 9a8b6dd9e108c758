// Test support: a scripted desktop host behind the real typed layer.
import { typedHost, type HostBridge } from '../host';

type Answer = (args: Record<string, unknown>) => unknown;

/** A host whose commands answer from a table (a function of the arguments, or a fixed value). */
export function fakeHost(answers: Record<string, Answer | unknown> = {}) {
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  const handlers = new Map<string, (event: { payload: unknown }) => void>();
  const bridge: HostBridge = {
    async invoke(name, args = {}) {
      calls.push({ name, args });
      if (!(name in answers)) return null;
      const answer = answers[name];
      return typeof answer === 'function' ? (answer as Answer)(args) : answer;
    },
    async listen(event, handler) {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
  };
  return {
    /** What the page is handed: the bridge behind the checks of its answers and payloads. */
    host: typedHost(bridge),
    calls,
    /** Arguments of every call of one command, in order. */
    argsOf: (name: string) => calls.filter((call) => call.name === name).map((call) => call.args),
    emit(event: string, payload: unknown) {
      const handler = handlers.get(event);
      if (!handler) throw new Error(`nothing listens to ${event}`);
      handler({ payload });
    },
  };
}
