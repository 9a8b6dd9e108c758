// Invitation codes: "HL1", the server origin and the seat's three room passes, joined by "~"; or
// "HL2", the origin, the session's media key in base64url and the three passes, for a session whose
// voice is encrypted end to end. The passes' payloads are read and checked against the seat's grants;
// their signatures are the LiveKit server's business.
import { seatGrants, type SeatId } from './seats';

/** A validated invitation: the seat, its server, its room passes by channel, and their earliest expiry. */
export interface SeatAccess {
  readonly id: SeatId;
  readonly url: string;
  readonly tokens: readonly [string, string, string];
  /** Milliseconds since the Unix epoch. */
  readonly expires: number;
  /** The session's media key from an "HL2" code; none for an "HL1" code, whose voice is not encrypted. */
  readonly key: Uint8Array | null;
}

export const INVITATION_PREFIX = 'HL1';
export const ENCRYPTED_PREFIX = 'HL2';
export const SESSION_KEY_BYTES = 32;
export const MAX_INVITATION_LENGTH = 5000;

export const MESSAGES = {
  incomplete: 'Paste the complete Halvane invitation.',
  address: 'Use a secure LiveKit address such as wss://your-project.livekit.cloud.',
  port: 'Use a port from 1 to 65535.',
  invalid: 'Invalid invitation. Ask the host for a fresh copy.',
  seat: 'Invalid player seat.',
  session: 'Invalid session.',
  mismatch: 'These room passes do not match.',
  expired: 'Invitation expired. Ask the host for a new session.',
} as const;

const SECURE_ADDRESS = /^wss:\/\/([a-z0-9.-]+\.[a-z]{2,})(?::(\d{1,5}))?$/i;
/** A host name label: 1 to 63 letters, digits and hyphens, with no hyphen at either end. */
const HOST_LABEL = /^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$/i;

/** The normalised origin of a typed LiveKit address ("wss://", lower-case host, port unless 443). */
export function checkServerAddress(text: string): string {
  let address = text.trim();
  if (address.endsWith('/')) address = address.slice(0, -1);
  const match = SECURE_ADDRESS.exec(address);
  if (!match || !match[1].split('.').every((label) => HOST_LABEL.test(label))) {
    throw new Error(MESSAGES.address);
  }
  // The pattern admits five digits; a port of 0 or above 65535 cannot be connected to.
  if (match[2] !== undefined && (Number(match[2]) < 1 || Number(match[2]) > 65535)) {
    throw new Error(MESSAGES.port);
  }
  // The pattern admits "xn--" labels that are no valid punycode, which no URL can hold.
  try {
    return new URL(address).origin;
  } catch {
    throw new Error(MESSAGES.address);
  }
}

/** A fresh media key for one session, from the page's cryptographic random source. */
export function newSessionKey(): Uint8Array {
  return crypto.getRandomValues(new Uint8Array(SESSION_KEY_BYTES));
}

function encodeKey(key: Uint8Array): string {
  return btoa(String.fromCharCode(...key))
    .replace(/\+/g, '-')
    .replace(/\//g, '_')
    .replace(/=+$/, '');
}

/**
 * A session key from its text (an "HL2" code's key field, the lab's key): exactly 32 bytes in
 * unpadded base64url, in its one canonical spelling.
 */
export function decodeSessionKey(text: string): Uint8Array {
  let key: Uint8Array;
  try {
    key = Uint8Array.from(atob(text.replace(/-/g, '+').replace(/_/g, '/')), (c) => c.charCodeAt(0));
  } catch {
    throw new Error(MESSAGES.invalid);
  }
  // The length test and the round trip refuse "=", standard base64 and other spellings of a key.
  if (key.length !== SESSION_KEY_BYTES || encodeKey(key) !== text)
    throw new Error(MESSAGES.invalid);
  return key;
}

/**
 * The code for one seat: the prefix, the normalised origin, the key of an encrypted session, and the
 * seat's three passes ("a~b~c"). Without a key the code is an "HL1" code.
 */
export function invitationCode(origin: string, seatPass: string, key: Uint8Array | null): string {
  return key
    ? [ENCRYPTED_PREFIX, origin, encodeKey(key), seatPass].join('~')
    : [INVITATION_PREFIX, origin, seatPass].join('~');
}

type Claims = unknown;

const SEGMENT = /^[A-Za-z0-9_-]+$/;
const SEAT_SUBJECT = /^seat[0-7]$/;
const SESSION_ID = /^[0-9a-f]{32}$/;

/** A member of a decoded JSON value, or undefined when the value is no object or lacks it. */
function member(value: unknown, key: string): unknown {
  return typeof value === 'object' && value !== null && Object.hasOwn(value, key)
    ? (value as Record<string, unknown>)[key]
    : undefined;
}

/**
 * The claims of a room pass, undefined for an empty pass (a payload of JSON null is a present pass);
 * throws on anything but a base64url JWS.
 */
function decodePass(pass: string): Claims | undefined {
  if (pass === '') return undefined;
  const segments = pass.split('.');
  if (segments.length !== 3 || !segments.every((s) => SEGMENT.test(s))) {
    throw new Error(MESSAGES.invalid);
  }
  try {
    // atob gives one character per byte, which is how the payload is read.
    return JSON.parse(atob(segments[1].replace(/-/g, '+').replace(/_/g, '/'))) as Claims;
  } catch {
    throw new Error(MESSAGES.invalid);
  }
}

/** The seat's access from a pasted invitation code; throws with the message to show otherwise. */
export function parseInvitation(text: string): SeatAccess {
  const now = Date.now();
  const fields = text.trim().split('~');
  const encrypted = fields[0] === ENCRYPTED_PREFIX;
  if (text.length > MAX_INVITATION_LENGTH || !(encrypted || fields[0] === INVITATION_PREFIX)) {
    throw new Error(MESSAGES.incomplete);
  }
  // An encrypted code whose key field is a pass lacks its key: it is no cut-off copy.
  if (encrypted && fields.length === 5 && fields[2].includes('.')) {
    throw new Error(MESSAGES.invalid);
  }
  if (fields.length !== (encrypted ? 6 : 5)) throw new Error(MESSAGES.incomplete);
  const url = checkServerAddress(fields[1]);
  const key = encrypted ? decodeSessionKey(fields[2]) : null;
  const [p0, p1, p2] = fields.slice(encrypted ? 3 : 2);
  const tokens = [p0, p1, p2] as const;
  const claims = tokens.map(decodePass);

  const first = claims[0];
  const subject = member(first, 'sub');
  if (typeof subject !== 'string' || !SEAT_SUBJECT.test(subject)) throw new Error(MESSAGES.seat);
  const seat: SeatId = Number(subject.slice(4));

  const firstRoom = member(member(first, 'video'), 'room');
  const session = typeof firstRoom === 'string' ? firstRoom.split('-')[0] : undefined;
  if (session === undefined || !SESSION_ID.test(session)) throw new Error(MESSAGES.session);

  const grants = seatGrants(seat);
  let expires = Infinity;
  for (let i = 0; i < 3; i++) {
    const grant = grants[i];
    const pass = claims[i];
    if (grant === null && pass === undefined) continue;
    const video = member(pass, 'video');
    const matches =
      pass !== undefined &&
      grant !== null &&
      member(pass, 'sub') === subject &&
      member(pass, 'iss') === member(first, 'iss') &&
      member(video, 'room') === `${session}-${grant.room}` &&
      member(video, 'canPublish') === grant.publish &&
      member(video, 'roomJoin') === true;
    if (!matches) throw new Error(MESSAGES.mismatch);
    const exp = member(pass, 'exp');
    if (typeof exp !== 'number' || !Number.isFinite(exp) || exp * 1000 <= now) {
      throw new Error(MESSAGES.expired);
    }
    expires = Math.min(expires, exp * 1000);
  }
  return { id: seat, url, tokens, expires, key };
}
