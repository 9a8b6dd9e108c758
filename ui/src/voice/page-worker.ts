// The encryption worker's script run on the page itself, behind the part of the Worker interface
// the room client uses (onmessage, onerror, postMessage, terminate). Engines without
// RTCRtpScriptTransform, the desktop window's among them, hand a worker the encoded media by
// transferring each receiver's streams, and that transfer crashes their renderer as voices join
// a room; on the page nothing is transferred. Messages keep their order and arrive in a later
// task, as they would from a worker, through a channel, which background timer throttling spares.
// A sender's streams go to the page's own encryptor instead of the script's (see ./frame-sender.ts).

/** What the script sees as its worker scope's `postMessage`. */
type Post = (data: unknown) => void;

type Start = (self: object, globalThis: object, postMessage: Post) => (event: MessageEvent) => void;

/** Runs a module's text and gives its default export. */
export type ModuleLoader = (text: string) => Promise<{ default: Start }>;

/**
 * The script becomes a module that the page imports from an object address, as it imports the
 * voice library: the document's policy lets the page run what it carries that way, and no eval.
 */
const fromObjectAddress: ModuleLoader = async (text) => {
  const address = URL.createObjectURL(new Blob([text], { type: 'text/javascript' }));
  try {
    return (await import(/* @vite-ignore */ address)) as { default: Start };
  } finally {
    URL.revokeObjectURL(address);
  }
};

/** Takes over one sender's encoded streams. */
export type Encode = (readable: ReadableStream, writable: WritableStream) => void;

interface EncodeMessage {
  kind: 'encode';
  data: { readableStream: ReadableStream; writableStream: WritableStream };
}

const isEncode = (data: unknown): data is EncodeMessage =>
  (data as { kind?: unknown } | null)?.kind === 'encode';

export class PageWorker {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  private handler: ((event: MessageEvent) => void) | null = null;
  private terminated = false;
  private readonly jobs: (() => void)[] = [];
  private readonly channel = new MessageChannel();
  /** Settles once the script runs, or has failed to load; messages wait for it. */
  private readonly ready: Promise<void>;

  private readonly encode: Encode | undefined;

  constructor(
    source: string,
    { encode, load = fromObjectAddress }: { encode?: Encode; load?: ModuleLoader } = {},
  ) {
    this.encode = encode;
    this.channel.port1.onmessage = () => this.jobs.shift()?.();
    const post: Post = (data) =>
      this.later(() => this.onmessage?.(new MessageEvent('message', { data })));
    // The script's own global, as in a worker: what it sets there stays with it.
    const scope = { postMessage: post };
    this.ready = compiled(source, load).then(
      (start) => {
        if (!this.terminated) this.handler = start(scope, scope, post);
      },
      (error: unknown) =>
        this.onerror?.(new ErrorEvent('error', { error, message: String(error) })),
    );
  }

  postMessage(data: unknown): void {
    if (this.encode && isEncode(data)) {
      this.encode(data.data.readableStream, data.data.writableStream);
      return;
    }
    this.later(() => {
      try {
        this.handler?.(new MessageEvent('message', { data }));
      } catch (error) {
        this.onerror?.(new ErrorEvent('error', { error, message: String(error) }));
      }
    });
  }

  terminate(): void {
    this.terminated = true;
    this.handler = null;
    this.onmessage = null;
    this.channel.port1.close();
  }

  private later(job: () => void): void {
    this.jobs.push(job);
    // In the order asked: every wait on the one promise ends in the order it began.
    void this.ready.then(() => this.channel.port2.postMessage(null));
  }
}

/**
 * What the page's global has and a worker's lacks: the window, its document and the storages of the
 * page's origin. The script finds none of them, so it keeps nothing there (its logger, for one,
 * would keep its level in the page's local storage).
 */
const PAGE_ONLY = [
  'window',
  'document',
  'localStorage',
  'sessionStorage',
  'indexedDB',
  'caches',
  'cookieStore',
];

/** Each script is loaded once; every start runs it afresh in a scope of its own. */
const starts = new Map<string, Promise<Start>>();

function compiled(source: string, load: ModuleLoader): Promise<Start> {
  let start = starts.get(source);
  if (!start) {
    // The script sets its handler as the global `onmessage`; declared here, it stays in this scope.
    const text = `export default function (self, globalThis, postMessage, ${PAGE_ONLY.join(', ')}) {
let onmessage;
${source}
;return onmessage;
}`;
    start = load(text).then((module) => module.default);
    // A script that failed to load is tried again by the next start.
    start.catch(() => starts.delete(source));
    starts.set(source, start);
  }
  return start;
}
