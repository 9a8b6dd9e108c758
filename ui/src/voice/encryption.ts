// End-to-end encryption of one session's voice. Every room shares one key provider set from the
// session's key bytes; each room has its own encryption worker, because a worker holds the cryptors
// of one room. The worker's script is carried inside this document, like the library, and started
// from a Blob URL, so the window needs no file or server beside the document; where the engine
// would have to transfer encoded streams to it, the same script runs on the page instead (see
// ./page-worker.ts), and the page's own encryptor sends (see ./frame-sender.ts).
import type { ExternalE2EEKeyProvider, RoomOptions } from 'livekit-client';
import { WORKER_SWEEP } from '../heap-sweep';
import { FrameSender, frameKey, type SenderCounts } from './frame-sender';
import { loadEncryptionWorker, type LiveKit } from './livekit';
import { PageWorker } from './page-worker';

/** Shown while live when some voice could not be decrypted; that voice is never played. */
export const UNDECRYPTABLE =
  'A voice in this session could not be decrypted and is not played. Leave and ask the host for a fresh copy.';

export class SessionEncryption {
  private readonly workers: Pick<Worker, 'terminate'>[] = [];
  private readonly senders: FrameSender[] = [];
  private address: string | null = null;

  private constructor(
    private readonly keyProvider: ExternalE2EEKeyProvider,
    private readonly source: string,
    private readonly frameKey: CryptoKey,
  ) {}

  /** Key material from the raw bytes (not a passphrase), ready before any room is made. */
  static async create(key: Uint8Array, livekit: LiveKit): Promise<SessionEncryption> {
    const source = loadEncryptionWorker();
    const keyProvider = new livekit.ExternalE2EEKeyProvider();
    await keyProvider.setKey(key.slice().buffer);
    return new SessionEncryption(keyProvider, await source, await frameKey(key));
  }

  /** What each sender encrypted on the page has done so far; none where workers send. */
  sending(): SenderCounts[] {
    return this.senders.map((sender) => ({ ...sender.counts }));
  }

  /** The encryption options of one more room, with a worker of its own. */
  roomOptions(): Pick<RoomOptions, 'e2ee'> {
    const worker = this.worker();
    this.workers.push(worker);
    return { e2ee: { keyProvider: this.keyProvider, worker } };
  }

  private worker(): Worker {
    if (!scriptTransforms()) {
      const encode = (readable: ReadableStream, writable: WritableStream) =>
        this.senders.push(new FrameSender(readable, writable, { key: this.frameKey }));
      return new PageWorker(this.source, { encode }) as unknown as Worker;
    }
    // A worker's heap is its own: the page's sweep does not reach it.
    this.address ??= URL.createObjectURL(
      new Blob([this.source, WORKER_SWEEP], { type: 'text/javascript' }),
    );
    return new Worker(this.address);
  }

  close(): void {
    for (const worker of this.workers) worker.terminate();
    for (const sender of this.senders) sender.stop();
    if (this.address) URL.revokeObjectURL(this.address);
  }
}

/** Whether the engine hands encoded media to a worker itself, without transferring streams. */
function scriptTransforms(): boolean {
  return 'RTCRtpScriptTransform' in globalThis;
}
