// livekit-client, loaded once, at the first join. The built document carries the library packed
// (gzip in base64) as the inert text of a script element (see ui/build/inert-livekit-plugin.ts),
// and it is imported from a Blob URL here; everywhere else (unit tests, pages bundled for tests)
// it is an ordinary import.
export type LiveKit = typeof import('livekit-client');

declare global {
  interface ImportMetaEnv {
    /** Set by the document's build: the library is the text of the element below. */
    readonly HALVANE_INERT_LIVEKIT?: boolean;
  }
}

export const LIVEKIT_ELEMENT_ID = 'livekit-client';
/** The element that carries the library's encryption worker script the same way. */
export const ENCRYPTION_WORKER_ELEMENT_ID = 'livekit-client-e2ee-worker';

let loading: Promise<LiveKit> | undefined;

export function loadLiveKit(): Promise<LiveKit> {
  loading ??= (
    import.meta.env.HALVANE_INERT_LIVEKIT ? fromDocument() : import('livekit-client')
  ).catch((error: unknown) => {
    // A later join tries again.
    loading = undefined;
    throw error;
  });
  return loading;
}

let workerSource: Promise<string> | undefined;

/** The library's encryption worker script as text, read once, at the first encrypted join. */
export function loadEncryptionWorker(): Promise<string> {
  workerSource ??= (
    import.meta.env.HALVANE_INERT_LIVEKIT
      ? inertText(ENCRYPTION_WORKER_ELEMENT_ID, true)
      : import('../../../node_modules/livekit-client/dist/livekit-client.e2ee.worker.js?raw').then(
          (module) => module.default,
        )
  ).catch((error: unknown) => {
    workerSource = undefined;
    throw error;
  });
  return workerSource;
}

/**
 * The inert elements follow the page's module, which runs before the document has arrived in full
 * (see ui/build/inert-livekit-plugin.ts): they are there once it is parsed.
 */
export function parsed(doc: Document = document): Promise<void> {
  if (doc.readyState !== 'loading') return Promise.resolve();
  return new Promise((resolve) =>
    doc.addEventListener('DOMContentLoaded', () => resolve(), { once: true }),
  );
}

/**
 * What an inert element carries, unpacked from the gzip in base64 the build wrote; once its
 * reader keeps what it needs, the element goes.
 */
export async function inertContent(id: string, kept = false): Promise<Response> {
  await parsed();
  const element = document.getElementById(id);
  if (!element?.textContent)
    throw new Error('This window lacks its voice library. Reinstall Halvane.');
  const gzip = Uint8Array.from(atob(element.textContent), (c) => c.charCodeAt(0));
  if (kept) element.remove();
  return new Response(new Blob([gzip]).stream().pipeThrough(new DecompressionStream('gzip')));
}

const inertText = async (id: string, kept = false) => (await inertContent(id, kept)).text();

async function fromDocument(): Promise<LiveKit> {
  const address = URL.createObjectURL(
    new Blob([await inertText(LIVEKIT_ELEMENT_ID)], { type: 'text/javascript' }),
  );
  try {
    const library = (await import(/* @vite-ignore */ address)) as LiveKit;
    // The module holds what it needs; the text would only keep its memory.
    document.getElementById(LIVEKIT_ELEMENT_ID)?.remove();
    return library;
  } finally {
    URL.revokeObjectURL(address);
  }
}
