import { describe, expect, it, vi } from 'vitest';
import WORKER_SOURCE from '../../../node_modules/livekit-client/dist/livekit-client.e2ee.worker.js?raw';
import { PageWorker, type ModuleLoader } from './page-worker';

/** Node imports from no object address; a data address runs the same module text. */
const load: ModuleLoader = (text) =>
  import(/* @vite-ignore */ `data:text/javascript,${encodeURIComponent(text)}`);

/** Collects what the worker posts until `count` messages arrived. */
function replies(worker: PageWorker, count: number): Promise<unknown[]> {
  const seen: unknown[] = [];
  return new Promise((resolve) => {
    worker.onmessage = (event) => {
      seen.push(event.data);
      if (seen.length === count) resolve(seen);
    };
  });
}

describe('PageWorker', () => {
  const ECHO = `onmessage = (event) => postMessage({ got: event.data, scoped: typeof self.document });`;

  it('answers in order, in a later task, without touching the page’s own message handler', async () => {
    const pageHandler = globalThis.onmessage;
    const worker = new PageWorker(ECHO, { load });
    const answered = replies(worker, 3);
    worker.postMessage(1);
    worker.postMessage(2);
    worker.postMessage(3);
    const early: unknown = await Promise.race([answered, Promise.resolve('not yet')]);
    expect(early).toBe('not yet');
    expect(await answered).toEqual([1, 2, 3].map((got) => ({ got, scoped: 'undefined' })));
    expect(globalThis.onmessage).toBe(pageHandler);
  });

  it('passes objects as they are, so streams are handed over without a transfer', async () => {
    const worker = new PageWorker(`onmessage = (event) => postMessage(event.data.stream.locked);`, {
      load,
    });
    const stream = new ReadableStream();
    const answered = replies(worker, 1);
    worker.postMessage({ stream });
    expect(await answered).toEqual([false]);
  });

  it('hands a sender’s streams to the page’s own encryptor, and only those', async () => {
    const taken: unknown[] = [];
    const worker = new PageWorker(`onmessage = (event) => postMessage(event.data.kind);`, {
      encode: (r, w) => taken.push(r, w),
      load,
    });
    const readableStream = new ReadableStream();
    const writableStream = new WritableStream();
    const answered = replies(worker, 1);
    worker.postMessage({ kind: 'encode', data: { readableStream, writableStream } });
    worker.postMessage({ kind: 'decode', data: {} });
    expect(await answered).toEqual(['decode']);
    expect(taken).toEqual([readableStream, writableStream]);
  });

  it('is silent once terminated', async () => {
    const worker = new PageWorker(ECHO, { load });
    const seen: unknown[] = [];
    worker.onmessage = (event) => seen.push(event.data);
    worker.postMessage('before');
    worker.terminate();
    worker.postMessage('after');
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(seen).toEqual([]);
  });

  it('gives the script a global of its own, without the window, its document or any storage', async () => {
    const worker = new PageWorker(
      `globalThis.mark = 1;
       onmessage = () => postMessage([self === globalThis, self.mark, typeof window,
         typeof document, typeof localStorage, typeof sessionStorage, typeof indexedDB]);`,
      { load },
    );
    const answered = replies(worker, 1);
    worker.postMessage(null);
    expect(await answered).toEqual([[true, 1, ...Array<string>(5).fill('undefined')]]);
    expect('mark' in globalThis).toBe(false);
  });

  it('keeps the encryption worker’s log level out of the page’s storage and cookies', async () => {
    // The page's own global as the script would find it on a page.
    const page = { localStorage: {} as Record<string, string>, document: { cookie: '' } };
    vi.stubGlobal('window', page);
    try {
      const worker = new PageWorker(WORKER_SOURCE, { load });
      const answered = replies(worker, 1);
      worker.postMessage({
        kind: 'init',
        data: { keyProviderOptions: { sharedKey: true, ratchetWindowSize: 0 }, loglevel: 'warn' },
      });
      await answered;
      expect(page).toEqual({ localStorage: {}, document: { cookie: '' } });
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('reports a script that cannot load as an error, and answers nothing', async () => {
    // Node has no ErrorEvent of its own; an engine's carries the error the same way.
    vi.stubGlobal(
      'ErrorEvent',
      class extends Event {
        readonly error: unknown;
        constructor(type: string, init: { error: unknown }) {
          super(type);
          this.error = init.error;
        }
      },
    );
    const worker = new PageWorker('onmessage = (', { load });
    const seen: unknown[] = [];
    worker.onmessage = (event) => seen.push(event.data);
    const failed = new Promise<ErrorEvent>((resolve) => {
      worker.onerror = resolve;
    });
    worker.postMessage('hello');
    expect((await failed).error).toBeInstanceOf(SyntaxError);
    expect(seen).toEqual([]);
  });

  it('runs the room client’s encryption worker: it acknowledges its start', async () => {
    const worker = new PageWorker(WORKER_SOURCE, { load });
    const answered = replies(worker, 1);
    worker.postMessage({
      kind: 'init',
      data: { keyProviderOptions: { sharedKey: true, ratchetWindowSize: 0 }, loglevel: 'warn' },
    });
    expect(await answered).toEqual([expect.objectContaining({ kind: 'initAck' })]);
  });
});
