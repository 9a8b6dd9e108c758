// The encryption worker's script run on the page itself, behind the part of the Worker interface
// the room client uses (onmessage, onerror, postMessage, terminate). Engines without
// RTCRtpScriptTransform, the desktop window's among them, hand a worker the encoded media by
// transferring each receiver's streams, and that transfer crashes their renderer as voices join
// a room; on the page nothing is transferred. Messages keep their order and arrive in a later
// task, as they would from a worker, through a channel, which background timer throttling spares.
// A sender's streams go to the page's own encryptor instead of the script's (see ./frame-sender.ts).

/** What the script sees as its worker scope's `postMessage`. */
type Post = (data: unknown) => void;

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
  private handler: ((event: MessageEvent) => void) | null;
  private readonly jobs: (() => void)[] = [];
  private readonly channel = new MessageChannel();

  constructor(
    source: string,
    private readonly encode?: Encode,
  ) {
    this.channel.port1.onmessage = () => this.jobs.shift()?.();
    const post: Post = (data) =>
      this.later(() => this.onmessage?.(new MessageEvent('message', { data })));
    this.handler = compiled(source)({}, post);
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
    this.handler = null;
    this.onmessage = null;
    this.channel.port1.close();
  }

  private later(job: () => void): void {
    this.jobs.push(job);
    this.channel.port2.postMessage(null);
  }
}

type Start = (self: object, postMessage: Post) => (event: MessageEvent) => void;

/** Each script is compiled once; every start runs it afresh in a scope of its own. */
const starts = new Map<string, Start>();

function compiled(source: string): Start {
  let start = starts.get(source);
  if (!start) {
    // The script sets its handler as the global `onmessage`; declared here, it stays in this scope.
    start = new Function(
      'self',
      'postMessage',
      `let onmessage;\n${source}\n;return onmessage;`,
    ) as Start;
    starts.set(source, start);
  }
  return start;
}
