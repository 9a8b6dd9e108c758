// livekit-client, loaded once, at the first join. The built document carries the library as the
// inert text of a script element (see ui/build/inert-livekit-plugin.ts) and imports it from a Blob URL here;
// everywhere else (unit tests, pages bundled for tests) it is an ordinary import.
export type LiveKit = typeof import('livekit-client');

declare global {
  interface ImportMetaEnv {
    /** Set by the document's build: the library is the text of the element below. */
    readonly HALVANE_INERT_LIVEKIT?: boolean;
  }
}

export const LIVEKIT_ELEMENT_ID = 'livekit-client';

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

async function fromDocument(): Promise<LiveKit> {
  const element = document.getElementById(LIVEKIT_ELEMENT_ID);
  if (!element?.textContent)
    throw new Error('This window lacks its voice library. Reinstall Halvane.');
  const address = URL.createObjectURL(new Blob([element.textContent], { type: 'text/javascript' }));
  try {
    const library = (await import(/* @vite-ignore */ address)) as LiveKit;
    // The module holds what it needs; the text would only keep its memory.
    element.remove();
    return library;
  } finally {
    URL.revokeObjectURL(address);
  }
}
