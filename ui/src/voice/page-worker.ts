// The encryption worker's script run on the page itself, behind the part of the Worker interface
// the room client uses (onmessage, onerror, postMessage, terminate). Engines without
// RTCRtpScriptTransform, the desktop window's among them, hand a worker the encoded media by
// transferring each receiver's streams, and that transfer crashes their renderer as voices join
// a room; on the page nothing is transferred. Messages keep their order and arrive in a later
// task, as they would from a worker, through a channel, which background timer throttling spares.
// The encoded streams of senders and receivers go to the page's own frame pipes instead of the
// script's (see ./frame-pipe.ts).

/** What the script sees as its worker scope's `postMessage`. */
type Post = (data: unknown) => void;

/** Takes over the encoded streams of each sender and receiver. */
export interface StreamHandler {
  encode(readable: ReadableStream, writable: WritableStream): void;
  /** `report` tells the room client that voice of this receiver could not be decrypted. */
  decode(
    readable: ReadableStream,
    writable: WritableStream,
    report: (reason: string) => void,
  ): void;
  /** The trailer the server marks frames of its own with. */
  serverTrailer(trailer: Uint8Array): void;
}

interface StreamMessage {
  kind: 'encode' | 'decode';
  data: {
    readableStream: ReadableStream;
    writableStream: WritableStream;
    participantIdentity?: string;
  };
}

const kindOf = (data: unknown) => (data as { kind?: unknown } | null)?.kind;

export class PageWorker {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  private handler: ((event: MessageEvent) => void) | null;
  private readonly jobs: (() => void)[] = [];
  private readonly channel = new MessageChannel();

  constructor(
    source: string,
    private readonly streams?: StreamHandler,
  ) {
    this.channel.port1.onmessage = () => this.jobs.shift()?.();
    const post: Post = (data) =>
      this.later(() => this.onmessage?.(new MessageEvent('message', { data })));
    this.handler = compiled(source)({}, post);
  }

  postMessage(data: unknown): void {
    if (this.streams && this.takeOver(this.streams, data)) return;
    this.later(() => {
      try {
        this.handler?.(new MessageEvent('message', { data }));
      } catch (error) {
        this.onerror?.(new ErrorEvent('error', { error, message: String(error) }));
      }
    });
  }

  /** Whether the message was about encoded streams, which the handler now has. */
  private takeOver(streams: StreamHandler, data: unknown): boolean {
    const kind = kindOf(data);
    if (kind === 'setSifTrailer') {
      streams.serverTrailer((data as { data: { trailer: Uint8Array } }).data.trailer);
      return false;
    }
    if (kind !== 'encode' && kind !== 'decode') return false;
    const { readableStream, writableStream, participantIdentity } = (data as StreamMessage).data;
    if (kind === 'encode') {
      streams.encode(readableStream, writableStream);
      return true;
    }
    streams.decode(readableStream, writableStream, (reason) =>
      this.later(() =>
        this.onmessage?.(
          new MessageEvent('message', {
            data: { kind: 'error', data: { error: new Error(reason), participantIdentity } },
          }),
        ),
      ),
    );
    return true;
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
