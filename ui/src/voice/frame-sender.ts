// The sending half of the voice encryption where it runs on the page (see ./page-worker.ts). The
// page's event thread is shared with everything else in the window, and a game beside it can leave
// it waiting a long time for each turn; a frame encrypted one at a time, a turn of the thread each,
// then falls behind for good and the engine's queue holds seconds of old voice. Here each frame is
// read as it arrives, several are encrypted at once, and a frame that has waited too long is
// dropped instead of sent late. Frames the encoder left empty (the gate's silent outputs, under
// discontinuous transmission) are dropped unread: nothing would be sent for them anyway.
//
// Wire format, as the room client's decryptor reads it: the Opus TOC byte in the clear (and
// authenticated), the AES-GCM ciphertext with its tag, the 12-byte IV, then the IV's length and
// the key index.

/** Oldest a frame may be when it is handed back to the engine; older ones are dropped. */
export const MAX_FRAME_AGE_MS = 200;
/** Frames being encrypted at once; one arriving beyond these displaces the oldest. */
export const FRAMES_IN_FLIGHT = 10;

const IV_LENGTH = 12;
const CLEAR_BYTES = 1;
/** Opus is always timestamped at 48 kHz on the wire. */
const RTP_TICKS_PER_MS = 48;
/** The room client's key derivation for raw key bytes: HKDF-SHA-256 to AES-GCM-128. */
const KEY_SALT = 'LKFrameEncryptionKey';

/** What of an encoded audio frame is read and replaced here. */
export interface EncodedFrame {
  data: ArrayBuffer;
  readonly timestamp: number;
  getMetadata(): { synchronizationSource?: number };
}

export interface SenderCounts {
  /** Frames handed back to the engine encrypted. */
  sent: number;
  /** Frames dropped for their age or because too many were in flight. */
  late: number;
  /** Empty frames, dropped without work. */
  silent: number;
  /** The greatest age, in ms, of a frame handed back. */
  oldest: number;
}

/** The session's frame key, derived from its raw key bytes as the room client derives it. */
export async function frameKey(bytes: Uint8Array): Promise<CryptoKey> {
  const material = await crypto.subtle.importKey('raw', bytes.slice(), 'HKDF', false, [
    'deriveKey',
  ]);
  return crypto.subtle.deriveKey(
    {
      name: 'HKDF',
      salt: new TextEncoder().encode(KEY_SALT),
      hash: 'SHA-256',
      info: new ArrayBuffer(128),
    },
    material,
    { name: 'AES-GCM', length: 128 },
    false,
    ['encrypt'],
  );
}

/**
 * How long ago a frame left the encoder, from its RTP timestamp: its lateness against the least
 * late frame of the last two seconds. A window rather than all time, because the audio clock and
 * the page's drift apart, and a stall of the audio thread shifts every later frame for good.
 */
export class FrameAge {
  private ticks = 0;
  private last: number | null = null;
  private current = Infinity;
  private previous = Infinity;
  private since = -Infinity;

  constructor(private readonly windowMs = 1000) {}

  of(timestamp: number, now: number): number {
    // Unwrapped through the 32-bit wrap of the RTP timestamp.
    this.ticks += this.last === null ? 0 : (timestamp - this.last) | 0;
    this.last = timestamp;
    const lag = now - this.ticks / RTP_TICKS_PER_MS;
    if (now - this.since >= this.windowMs) {
      this.previous = this.current;
      this.current = Infinity;
      this.since = now;
    }
    this.current = Math.min(this.current, lag);
    return lag - Math.min(this.current, this.previous);
  }
}

interface Pending {
  readonly frame: EncodedFrame;
  readonly born: number;
  done: boolean;
  failed: boolean;
  /** Displaced by a newer frame: dropped when its encryption comes back. */
  displaced: boolean;
}

export interface SenderOptions {
  readonly key: CryptoKey;
  readonly keyIndex?: number;
  readonly now?: () => number;
}

/** Encrypts one sender's encoded stream into its writable until either ends. */
export class FrameSender {
  readonly counts: SenderCounts = { sent: 0, late: 0, silent: 0, oldest: 0 };
  private readonly pending: Pending[] = [];
  /** Pending frames not displaced. */
  private live = 0;
  private readonly age = new FrameAge();
  private readonly reader: ReadableStreamDefaultReader<EncodedFrame>;
  private readonly writer: WritableStreamDefaultWriter<EncodedFrame>;
  private readonly now: () => number;
  private counter = Math.floor(Math.random() * 0xffffffff);
  private ended = false;
  /** Settles when the stream has ended. */
  readonly done: Promise<void>;

  constructor(
    readable: ReadableStream<EncodedFrame>,
    writable: WritableStream<EncodedFrame>,
    private readonly options: SenderOptions,
  ) {
    this.now = options.now ?? (() => performance.now());
    this.reader = readable.getReader();
    this.writer = writable.getWriter();
    this.done = this.pump();
  }

  stop(): void {
    this.reader.cancel().catch(() => {});
  }

  private async pump(): Promise<void> {
    try {
      for (;;) {
        const { value, done } = await this.reader.read();
        if (done) break;
        this.take(value);
      }
    } catch {
      // The engine closed the stream: the track was unpublished or the session left.
    }
    this.ended = true;
    this.closeWhenDrained();
  }

  private closeWhenDrained(): void {
    if (this.ended && this.pending.length === 0) this.writer.close().catch(() => {});
  }

  private take(frame: EncodedFrame): void {
    const born = this.now() - this.age.of(frame.timestamp, this.now());
    if (frame.data.byteLength === 0) {
      this.counts.silent += 1;
      return;
    }
    if (this.tooOld(born)) {
      this.counts.late += 1;
      return;
    }
    // After a starved spell the newest frames are the ones worth sending.
    if (this.live >= FRAMES_IN_FLIGHT) {
      this.pending.find((p) => !p.displaced)!.displaced = true;
      this.live -= 1;
      this.counts.late += 1;
    }
    const entry: Pending = { frame, born, done: false, failed: false, displaced: false };
    this.pending.push(entry);
    this.live += 1;
    this.encrypt(frame).then(
      () => this.finish(entry, false),
      () => this.finish(entry, true),
    );
  }

  private finish(entry: Pending, failed: boolean): void {
    entry.done = true;
    entry.failed = failed;
    if (!entry.displaced) this.live -= 1;
    // In arrival order, so that the packets keep their order on the wire.
    while (this.pending[0]?.done) {
      const { frame, born, failed: lost, displaced } = this.pending.shift()!;
      if (lost || displaced) continue;
      if (this.tooOld(born)) {
        this.counts.late += 1;
        continue;
      }
      this.counts.sent += 1;
      this.counts.oldest = Math.max(this.counts.oldest, this.now() - born);
      this.writer.write(frame).catch(() => {});
    }
    this.closeWhenDrained();
  }

  private tooOld(born: number): boolean {
    return this.now() - born > MAX_FRAME_AGE_MS;
  }

  private async encrypt(frame: EncodedFrame): Promise<void> {
    const header = new Uint8Array(frame.data.slice(0, CLEAR_BYTES));
    const body = new Uint8Array(frame.data, header.length);
    const iv = this.iv(frame);
    const sealed = new Uint8Array(
      await crypto.subtle.encrypt(
        { name: 'AES-GCM', iv, additionalData: header },
        this.options.key,
        body,
      ),
    );
    const out = new Uint8Array(header.length + sealed.length + IV_LENGTH + 2);
    out.set(header);
    out.set(sealed, header.length);
    out.set(iv, header.length + sealed.length);
    out[out.length - 2] = IV_LENGTH;
    out[out.length - 1] = this.options.keyIndex ?? 0;
    frame.data = out.buffer;
  }

  /** Never repeats under one key: the stream's source, the frame's timestamp and a running count. */
  private iv(frame: EncodedFrame): Uint8Array<ArrayBuffer> {
    const iv = new Uint8Array(IV_LENGTH);
    const view = new DataView(iv.buffer);
    view.setUint32(0, frame.getMetadata().synchronizationSource ?? 0);
    view.setUint32(4, frame.timestamp >>> 0);
    view.setUint32(8, this.counter);
    this.counter = (this.counter + 1) >>> 0;
    return iv;
  }
}
