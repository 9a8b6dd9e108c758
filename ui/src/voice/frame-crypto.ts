// One voice frame sealed and opened in the room client's wire format, so that its decryptor and
// encryptor elsewhere read these frames and these read theirs: the Opus TOC byte in the clear (and
// authenticated), the AES-GCM ciphertext with its tag, the 12-byte IV, then the IV's length and
// the key index.
import type { EncodedFrame } from './frame-pipe';

const IV_LENGTH = 12;
const TAG_LENGTH = 16;
const CLEAR_BYTES = 1;
const TRAILER_LENGTH = 2;
/** The session has one key, at the index the room client gives a key set without one. */
const KEY_INDEX = 0;
/** The room client's key derivation for raw key bytes: HKDF-SHA-256 to AES-GCM-128. */
const KEY_SALT = 'LKFrameEncryptionKey';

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
    ['encrypt', 'decrypt'],
  );
}

/** Seals the frames of one sender; its IVs never repeat under one key. */
export function sealer(key: CryptoKey): (frame: EncodedFrame) => Promise<void> {
  let counter = Math.floor(Math.random() * 0xffffffff);
  return async (frame) => {
    // The stream's source, the frame's timestamp and a running count.
    const iv = new Uint8Array(IV_LENGTH);
    const view = new DataView(iv.buffer);
    view.setUint32(0, frame.getMetadata().synchronizationSource ?? 0);
    view.setUint32(4, frame.timestamp >>> 0);
    view.setUint32(8, counter);
    counter = (counter + 1) >>> 0;
    const header = new Uint8Array(frame.data.slice(0, CLEAR_BYTES));
    const sealed = new Uint8Array(
      await crypto.subtle.encrypt(
        { name: 'AES-GCM', iv, additionalData: header },
        key,
        new Uint8Array(frame.data, CLEAR_BYTES),
      ),
    );
    const out = new Uint8Array(CLEAR_BYTES + sealed.length + IV_LENGTH + TRAILER_LENGTH);
    out.set(header);
    out.set(sealed, CLEAR_BYTES);
    out.set(iv, CLEAR_BYTES + sealed.length);
    out.set([IV_LENGTH, KEY_INDEX], out.length - TRAILER_LENGTH);
    frame.data = out.buffer;
  };
}

/** Why a frame was not opened; a frame the server put in itself is dropped without one. */
export class Unopened extends Error {}

/**
 * Opens the frames of one receiver. Anything that is not a frame sealed with the session's key,
 * a voice sent in the clear among them, throws `Unopened` and is never played. `serverTrailer`
 * gives the trailer the server marks frames of its own with, once the room has told it.
 */
export function opener(
  key: CryptoKey,
  serverTrailer: () => Uint8Array | null,
): (frame: EncodedFrame) => Promise<void> {
  return async (frame) => {
    const data = new Uint8Array(frame.data);
    const server = serverTrailer();
    if (server?.length && endsWith(data, server)) throw new Error('a frame of the server');
    const end = data.length - TRAILER_LENGTH;
    if (
      data.length < CLEAR_BYTES + TAG_LENGTH + IV_LENGTH + TRAILER_LENGTH ||
      data[end] !== IV_LENGTH ||
      data[end + 1] !== KEY_INDEX
    ) {
      throw new Unopened('no frame of this session');
    }
    const header = data.slice(0, CLEAR_BYTES);
    let plain: ArrayBuffer;
    try {
      plain = await crypto.subtle.decrypt(
        { name: 'AES-GCM', iv: data.slice(end - IV_LENGTH, end), additionalData: header },
        key,
        data.subarray(CLEAR_BYTES, end - IV_LENGTH),
      );
    } catch {
      throw new Unopened('sealed with another key');
    }
    const out = new Uint8Array(CLEAR_BYTES + plain.byteLength);
    out.set(header);
    out.set(new Uint8Array(plain), CLEAR_BYTES);
    frame.data = out.buffer;
  };
}

function endsWith(data: Uint8Array, tail: Uint8Array): boolean {
  return (
    data.length >= tail.length && tail.every((b, k) => data[data.length - tail.length + k] === b)
  );
}
