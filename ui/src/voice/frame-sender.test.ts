import { randomBytes } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import WORKER_SOURCE from '../../../node_modules/livekit-client/dist/livekit-client.e2ee.worker.js?raw';
import {
  FRAMES_IN_FLIGHT,
  FrameAge,
  FrameSender,
  MAX_FRAME_AGE_MS,
  frameKey,
  type EncodedFrame,
} from './frame-sender';
import { PageWorker, type ModuleLoader } from './page-worker';

/** Node imports from no object address; a data address runs the same module text. */
const fromData: ModuleLoader = (text) =>
  import(/* @vite-ignore */ `data:text/javascript,${encodeURIComponent(text)}`);

/** 20 ms of Opus at 48 kHz. */
const FRAME_TICKS = 960;

function opusFrame(n: number, bytes = 40, start = 0xfffff000): EncodedFrame {
  const data = new Uint8Array(bytes);
  data[0] = 0x78; // a TOC byte
  for (let k = 1; k < bytes; k++) data[k] = (n + k) & 0xff;
  return {
    data: data.buffer,
    timestamp: (start + n * FRAME_TICKS) >>> 0,
    getMetadata: () => ({ synchronizationSource: 0x1234 }),
  };
}

/** A sender over streams the test feeds and reads, on a clock the test moves. */
function rig(key: CryptoKey) {
  let clock = 0;
  let feed!: ReadableStreamDefaultController<EncodedFrame>;
  const written: EncodedFrame[] = [];
  const readable = new ReadableStream<EncodedFrame>({ start: (c) => void (feed = c) });
  const writable = new WritableStream<EncodedFrame>({ write: (frame) => void written.push(frame) });
  const sender = new FrameSender(readable, writable, { key, now: () => clock });
  let pushed = 0;
  return {
    sender,
    written,
    at: (ms: number) => void (clock = ms),
    push: (...frames: EncodedFrame[]) => {
      pushed += frames.length;
      frames.forEach((f) => feed.enqueue(f));
    },
    /** Until every frame pushed has been sent or dropped. */
    async settle() {
      const { counts } = sender;
      while (counts.sent + counts.late + counts.silent < pushed) await pause();
    },
    end: () => feed.close(),
  };
}

const pause = () => new Promise((resolve) => setTimeout(resolve, 5));

const timestamps = (frames: EncodedFrame[]) => frames.map((f) => f.timestamp);

describe('FrameSender', () => {
  it('sends what the room client’s own decryptor opens, from the first frame on', async () => {
    const bytes = new Uint8Array(randomBytes(32));
    const { written, push, at, end, settle } = rig(await frameKey(bytes));
    const frames = [0, 1, 2, 3].map((n) => opusFrame(n, n === 3 ? 1 : 40));
    const clear = frames.map((f) => new Uint8Array(f.data.slice(0)));
    frames.forEach((frame, n) => {
      at(n * 20);
      push(frame);
    });
    end();
    await settle();
    expect(written).toHaveLength(4);
    for (const [n, frame] of written.entries()) {
      const wire = new Uint8Array(frame.data);
      expect(wire[0]).toBe(clear[n][0]);
      // Ciphertext and its 16-byte tag, the IV, then the IV's length and key index 0.
      expect(wire.length).toBe(clear[n].length + 16 + 12 + 2);
      expect([...wire.slice(-2)]).toEqual([12, 0]);
    }

    const decryptor = new PageWorker(WORKER_SOURCE, { load: fromData });
    const material = await crypto.subtle.importKey('raw', bytes, 'HKDF', false, [
      'deriveBits',
      'deriveKey',
    ]);
    const opened: Uint8Array[] = [];
    const acked = new Promise((resolve) => (decryptor.onmessage = resolve));
    decryptor.postMessage({
      kind: 'init',
      data: {
        keyProviderOptions: {
          sharedKey: true,
          ratchetSalt: 'LKFrameEncryptionKey',
          ratchetWindowSize: 0,
          failureTolerance: -1,
          keyringSize: 16,
          keySize: 128,
        },
        loglevel: 'warn',
      },
    });
    await acked;
    decryptor.postMessage({ kind: 'setKey', data: { key: material, keyIndex: 0 } });
    decryptor.postMessage({
      kind: 'decode',
      data: {
        readableStream: new ReadableStream({
          start(c) {
            written.forEach((f) => c.enqueue(f));
            c.close();
          },
        }),
        writableStream: new WritableStream<EncodedFrame>({
          write: (f) => void opened.push(new Uint8Array(f.data)),
        }),
        trackId: 'voice',
        participantIdentity: 'seat0',
        encrypted: true,
        hasPacketTrailer: false,
      },
    });
    while (opened.length < clear.length) await pause();
    expect(opened).toEqual(clear);
    decryptor.terminate();
  });

  it('drops empty frames unread, and no IV repeats', async () => {
    const { written, push, end, settle } = rig(await frameKey(new Uint8Array(32)));
    push(opusFrame(0, 0), opusFrame(1), opusFrame(1), opusFrame(2, 0), opusFrame(3));
    end();
    await settle();
    expect(timestamps(written)).toEqual([1, 1, 3].map((n) => opusFrame(n).timestamp));
    const ivs = written.map((f) => Buffer.from(f.data.slice(-14, -2)).toString('hex'));
    expect(new Set(ivs).size).toBe(3);
  });

  it('after a starved spell sends only the frames young enough, in order, none queued behind', async () => {
    const { sender, written, push, at, end, settle } = rig(await frameKey(new Uint8Array(32)));
    push(opusFrame(0));
    await settle();
    // The page's thread comes back after a second: fifty frames wait, the newest just made.
    at(1000);
    push(...Array.from({ length: 50 }, (_, n) => opusFrame(n + 1)));
    await settle();
    // Then it keeps pace again.
    for (let n = 51; n < 60; n++) {
      at(n * 20);
      push(opusFrame(n));
      await settle();
    }
    end();
    await settle();
    const young = Math.floor(MAX_FRAME_AGE_MS / 20);
    const sent = timestamps(written);
    expect(sent).toEqual(
      [0, ...range(50 - young, 51).slice(-FRAMES_IN_FLIGHT), ...range(51, 60)].map(
        (n) => opusFrame(n).timestamp,
      ),
    );
    expect(sender.counts).toMatchObject({ sent: sent.length, late: 60 - sent.length, silent: 0 });
    expect(sender.counts.oldest).toBeLessThanOrEqual(MAX_FRAME_AGE_MS);
  });

  it('drops a frame whose encryption came back too late', async () => {
    const { sender, written, push, at, end, settle } = rig(await frameKey(new Uint8Array(32)));
    push(opusFrame(0));
    await settle();
    at(20);
    push(opusFrame(1));
    // The thread is taken before the result is handed back.
    at(20 + MAX_FRAME_AGE_MS + 1);
    await settle();
    end();
    expect(timestamps(written)).toEqual([opusFrame(0).timestamp]);
    expect(sender.counts.late).toBe(1);
  });
});

const range = (from: number, to: number) => Array.from({ length: to - from }, (_, k) => from + k);

describe('FrameAge', () => {
  it.each([
    ['on time', [0, 20, 40], [0, 20, 40], [0, 0, 0]],
    ['one frame held back', [0, 20, 40], [0, 120, 121], [0, 100, 81]],
    ['across the wrap of the RTP clock', [0, 20, 40], [0, 20, 90], [0, 0, 50]],
    // The audio thread lost 300 ms: every later frame is that much behind, and after the window
    // the shift is the new measure, not a backlog.
    ['a lasting shift', [0, 20, 40, 1000, 2500], [0, 20, 340, 1300, 2800], [0, 0, 300, 300, 0]],
  ])('%s', (_, made, arrived, ages) => {
    const age = new FrameAge();
    const start = 0xffffffff - 900;
    expect(made.map((ms, k) => age.of((start + ms * 48) >>> 0, arrived[k]))).toEqual(ages);
  });
});
