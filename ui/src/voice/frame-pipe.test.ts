import { randomBytes } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import WORKER_SOURCE from '../../../node_modules/livekit-client/dist/livekit-client.e2ee.worker.js?raw';
import { frameKey, opener, sealer, Unopened } from './frame-crypto';
import {
  FRAMES_IN_FLIGHT,
  FrameAge,
  FramePipe,
  MAX_FRAME_AGE_MS,
  type EncodedFrame,
  type FrameWork,
} from './frame-pipe';
import { PageWorker } from './page-worker';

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

/** A pipe over streams the test feeds and reads, on a clock the test moves; it seals by default. */
function rig(key: CryptoKey, work: FrameWork = sealer(key)) {
  let clock = 0;
  let feed!: ReadableStreamDefaultController<EncodedFrame>;
  const written: EncodedFrame[] = [];
  const readable = new ReadableStream<EncodedFrame>({ start: (c) => void (feed = c) });
  const writable = new WritableStream<EncodedFrame>({ write: (frame) => void written.push(frame) });
  const sender = new FramePipe(readable, writable, work, () => clock);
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
      while (counts.sent + counts.late + counts.silent + counts.failed < pushed) await pause();
    },
    end: () => feed.close(),
  };
}

const pause = () => new Promise((resolve) => setTimeout(resolve, 5));

const timestamps = (frames: EncodedFrame[]) => frames.map((f) => f.timestamp);

describe('FramePipe sealing', () => {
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

    const worker = await roomClientWorker(bytes);
    const opened = await throughWorker(worker, 'decode', written);
    worker.terminate();
    expect(opened.map((f) => new Uint8Array(f.data))).toEqual(clear);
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
    expect(sender.counts).toMatchObject({
      sent: sent.length,
      late: 60 - sent.length,
      silent: 0,
      failed: 0,
    });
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

/** The room client's own worker script on the page, keyed with `bytes`, sealing or opening. */
async function roomClientWorker(bytes: Uint8Array) {
  const worker = new PageWorker(WORKER_SOURCE);
  const acked = new Promise((resolve) => (worker.onmessage = resolve));
  worker.postMessage({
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
  const material = await crypto.subtle.importKey('raw', new Uint8Array(bytes), 'HKDF', false, [
    'deriveBits',
    'deriveKey',
  ]);
  worker.postMessage({ kind: 'setKey', data: { key: material, keyIndex: 0 } });
  worker.postMessage({ kind: 'enable', data: { enabled: true, local: true } });
  return worker;
}

/** Runs `frames` through the worker's transform of `kind`; what comes out. */
async function throughWorker(
  worker: PageWorker,
  kind: 'encode' | 'decode',
  frames: EncodedFrame[],
) {
  const out: EncodedFrame[] = [];
  worker.postMessage({
    kind,
    data: {
      readableStream: new ReadableStream({
        start(c) {
          frames.forEach((f) => c.enqueue(f));
        },
      }),
      writableStream: new WritableStream<EncodedFrame>({ write: (f) => void out.push(f) }),
      trackId: `voice-${kind}`,
      participantIdentity: 'seat0',
      encrypted: true,
      hasPacketTrailer: false,
    },
  });
  while (out.length < frames.length) await pause();
  return out;
}

describe('FramePipe opening', () => {
  it('opens what the room client’s own encryptor seals', async () => {
    const bytes = new Uint8Array(randomBytes(32));
    const worker = await roomClientWorker(bytes);
    const frames = [0, 1, 2].map((n) => opusFrame(n));
    const clear = frames.map((f) => new Uint8Array(f.data.slice(0)));
    const sealed = await throughWorker(worker, 'encode', frames);
    worker.terminate();
    const key = await frameKey(bytes);
    const { written, push, end, settle } = rig(
      key,
      opener(key, () => null),
    );
    push(...sealed);
    await settle();
    end();
    expect(written.map((f) => new Uint8Array(f.data))).toEqual(clear);
  });

  it.each([
    [
      'sealed with another key',
      async () => sealed(await frameKey(new Uint8Array(32).fill(7))),
      true,
    ],
    ['sent in the clear', async () => opusFrame(5), true],
    ['too short to be sealed', async () => opusFrame(5, 20), true],
    ['put in by the server, marked with its trailer', async () => serverFrame(), false],
  ])('drops a frame %s, never played', async (_, make, unopened) => {
    const key = await frameKey(new Uint8Array(32));
    const frame = await make();
    const failure = await opener(
      key,
      () => SERVER_TRAILER,
    )(frame).then(
      () => null,
      (error: unknown) => error,
    );
    expect(failure).toBeInstanceOf(Error);
    expect(failure instanceof Unopened).toBe(unopened);
  });
});

const SERVER_TRAILER = new Uint8Array([0x4c, 0x4b, 0x53]);

function serverFrame(): EncodedFrame {
  const frame = opusFrame(9, 10);
  const data = new Uint8Array(frame.data.byteLength + SERVER_TRAILER.length);
  data.set(new Uint8Array(frame.data));
  data.set(SERVER_TRAILER, frame.data.byteLength);
  frame.data = data.buffer;
  return frame;
}

async function sealed(key: CryptoKey): Promise<EncodedFrame> {
  const frame = opusFrame(3);
  await sealer(key)(frame);
  return frame;
}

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
