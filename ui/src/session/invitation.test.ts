import fc from 'fast-check';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import {
  checkServerAddress,
  invitationCode,
  MESSAGES,
  newSessionKey,
  parseInvitation,
  type SeatAccess,
} from './invitation';
import { seatGrants } from './seats';

const NOW = Date.UTC(2026, 2, 14, 20, 0, 0);
const EXP = NOW / 1000 + 7200;
const SESSION = '0123456789abcdef0123456789abcdef';
const ORIGIN = 'wss://evening.example.cloud';

beforeAll(() => {
  vi.useFakeTimers({ toFake: ['Date'], now: NOW });
});
afterAll(() => {
  vi.useRealTimers();
});

// Unsigned JWS-shaped passes: the parser reads only the payload.
const b64 = (text: string) => Buffer.from(text, 'latin1').toString('base64url');
const HEADER = b64('{"alg":"HS256","typ":"JWT"}');
const rawPass = (payload: string, signature = 'c2lnbmF0dXJl') =>
  `${HEADER}.${b64(payload)}.${signature}`;
const pass = (claims: unknown) => rawPass(JSON.stringify(claims));

type Claims = Record<string, unknown> & { video: Record<string, unknown> };

/** The claims the signer writes for one slot of a seat. */
function claimsFor(seat: number, slot: number): Claims | null {
  const grant = seatGrants(seat)[slot];
  if (!grant) return null;
  return {
    sub: `seat${seat}`,
    iss: 'APIhost',
    nbf: NOW / 1000 - 10,
    exp: EXP + slot,
    video: {
      room: `${SESSION}-${grant.room}`,
      roomJoin: true,
      canPublish: grant.publish,
      canSubscribe: true,
    },
  };
}

/** A seat's three pass texts, each slot's claims optionally rewritten (null for no pass). */
function seatPasses(
  seat: number,
  edit: (claims: Claims | null, slot: number) => unknown = (c) => c,
) {
  return [0, 1, 2].map((slot) => {
    const claims = edit(claimsFor(seat, slot), slot);
    return claims === null ? '' : pass(claims);
  });
}

const code = (seat: number, edit?: Parameters<typeof seatPasses>[1]) =>
  invitationCode(ORIGIN, seatPasses(seat, edit).join('~'), null);

/** A fixed session key whose base64url spelling holds "-", which standard base64 writes "+". */
const KEY = Uint8Array.from({ length: 32 }, (_, i) => (i * 37 + 251) % 256);
const KEY_TEXT = Buffer.from(KEY).toString('base64url');
const encrypted = (seat: number, keyText = KEY_TEXT) =>
  ['HL2', ORIGIN, keyText, ...seatPasses(seat)].join('~');

const withPasses = (passes: string[], origin = ORIGIN) => ['HL1', origin, ...passes].join('~');

describe('checkServerAddress', () => {
  it.each([
    ['wss://evening.example.cloud', 'wss://evening.example.cloud'],
    ['  wss://evening.example.cloud\n', 'wss://evening.example.cloud'],
    ['wss://evening.example.cloud/', 'wss://evening.example.cloud'],
    ['WSS://Evening.Example.CLOUD', 'wss://evening.example.cloud'],
    ['wss://evening.example.cloud:443', 'wss://evening.example.cloud'],
    ['wss://evening.example.cloud:7880', 'wss://evening.example.cloud:7880'],
    ['wss://my-project-1.livekit.cloud:65535/', 'wss://my-project-1.livekit.cloud:65535'],
    ['wss://9lives.a-b--c.example.cloud', 'wss://9lives.a-b--c.example.cloud'],
    [`wss://${'a'.repeat(63)}.example.cloud`, `wss://${'a'.repeat(63)}.example.cloud`],
    ['wss://xn--bcher-kva.example', 'wss://xn--bcher-kva.example'],
  ])('%j gives %j', (typed, origin) => {
    expect(checkServerAddress(typed)).toBe(origin);
  });

  it.each([
    ['ws://evening.example.cloud', MESSAGES.address],
    ['https://evening.example.cloud', MESSAGES.address],
    ['evening.example.cloud', MESSAGES.address],
    ['wss://localhost', MESSAGES.address],
    ['wss://127.0.0.1', MESSAGES.address],
    ['wss://[::1]:7880', MESSAGES.address],
    ['wss://evening.example.cloud/rtc', MESSAGES.address],
    ['wss://evening.example.cloud//', MESSAGES.address],
    ['wss://evening.example.cloud?x=1', MESSAGES.address],
    ['wss://user@evening.example.cloud', MESSAGES.address],
    ['wss://evening.example.c', MESSAGES.address],
    ['wss://evening.example.cloud:123456', MESSAGES.address],
    ['wss://evening.exämple.cloud', MESSAGES.address],
    ['wss://xn--zz.example.cloud', MESSAGES.address],
    // Labels that are empty, too long, or start or end with a hyphen name no host.
    ['wss://.example.com', MESSAGES.address],
    ['wss://a..b.co', MESSAGES.address],
    ['wss://-.co', MESSAGES.address],
    ['wss://a.-b.co', MESSAGES.address],
    ['wss://a-.b.co', MESSAGES.address],
    [`wss://${'a'.repeat(64)}.example.cloud`, MESSAGES.address],
    ['', MESSAGES.address],
    ['wss://evening.example.cloud:65536', MESSAGES.port],
    ['wss://evening.example.cloud:0', MESSAGES.port],
  ])('refuses %j', (typed, message) => {
    expect(() => checkServerAddress(typed)).toThrow(new Error(message));
  });

  it('words the address message with an example address', () => {
    expect(MESSAGES.address).toBe(
      'Use a secure LiveKit address such as wss://your-project.livekit.cloud.',
    );
  });
});

describe('parseInvitation accepts', () => {
  it("a leader's code, with three passes and the earliest expiry", () => {
    const text = code(0);
    const access = parseInvitation(text);
    expect(access).toEqual<SeatAccess>({
      id: 0,
      url: ORIGIN,
      tokens: text.split('~').slice(2) as [string, string, string],
      expires: EXP * 1000,
      key: null,
    });
    expect(Object.keys(access)).toEqual(['id', 'url', 'tokens', 'expires', 'key']);
  });

  it('an encrypted code, with its key as bytes and the passes after it', () => {
    const text = invitationCode(ORIGIN, seatPasses(2).join('~'), KEY);
    expect(text).toBe(encrypted(2));
    expect(parseInvitation(text)).toEqual<SeatAccess>({
      id: 2,
      url: ORIGIN,
      tokens: seatPasses(2) as [string, string, string],
      expires: EXP * 1000,
      key: KEY,
    });
  });

  it('a fresh key of 32 random bytes in every encrypted code it is put in', () => {
    const [first, second] = [newSessionKey(), newSessionKey()];
    expect(first).toHaveLength(32);
    expect(first).not.toEqual(second);
    const text = invitationCode(ORIGIN, seatPasses(0).join('~'), first);
    expect(parseInvitation(text).key).toEqual(first);
  });

  it("a player's code, with an empty radio pass", () => {
    const passes = seatPasses(6, (c, slot) => (c && slot === 0 ? { ...c, exp: EXP + 50 } : c));
    expect(passes[1]).toBe('');
    const access = parseInvitation(withPasses(passes));
    expect(access.id).toBe(6);
    expect(access.tokens).toEqual([passes[0], '', passes[2]]);
    expect(access.expires).toBe((EXP + 2) * 1000);
  });

  it('white space around a code and its address normalised', () => {
    const passes = seatPasses(1).join('~');
    const access = parseInvitation(`\n  HL1~WSS://Evening.Example.Cloud:443/~${passes} \t\n`);
    expect(access.url).toBe(ORIGIN);
    expect(access.id).toBe(1);
  });

  it('an altered signature, handed on unchanged', () => {
    const passes = seatPasses(3);
    passes[2] = passes[2].replace(/\.[^.]+$/, '.Zm9yZ2Vk-_');
    expect(parseInvitation(withPasses(passes)).tokens[2]).toBe(passes[2]);
  });

  it('a pass with claims the parser does not read', () => {
    const text = code(
      4,
      (c) => c && { ...c, metadata: '{"x":1}', video: { ...c.video, canPublishData: true } },
    );
    expect(parseInvitation(text).id).toBe(4);
  });
});

describe('parseInvitation refuses', () => {
  const passes = seatPasses(0);
  const broken = (slot: number, text: string) =>
    withPasses(passes.map((p, i) => (i === slot ? text : p)));
  const edit = (slot: number, change: (c: Claims) => unknown) => (c: Claims | null, i: number) =>
    c && i === slot ? change(c) : c;
  const video = (slot: number, change: Record<string, unknown>) =>
    edit(slot, (c) => ({ ...c, video: { ...c.video, ...change } }));

  it.each<[string, string, string]>([
    // The code's form.
    [
      'a code of 5001 characters padded with white space',
      `${code(0)}${' '.repeat(5001 - code(0).length)}`,
      MESSAGES.incomplete,
    ],
    ['the prefix in lower case', code(0).replace('HL1', 'hl1'), MESSAGES.incomplete],
    ['another version', code(0).replace('HL1', 'HL3'), MESSAGES.incomplete],
    ['a key in a plain code', code(0).replace('~', `~${KEY_TEXT}~`), MESSAGES.incomplete],
    ['an encrypted code without its key field', code(0).replace('HL1', 'HL2'), MESSAGES.invalid],
    [
      'an encrypted code cut off before its last pass',
      encrypted(0, KEY_TEXT).split('~').slice(0, 5).join('~'),
      MESSAGES.incomplete,
    ],
    // The key of an encrypted code.
    ['an empty key', encrypted(0, ''), MESSAGES.invalid],
    ['a key of 31 bytes', encrypted(0, KEY_TEXT.slice(0, 42)), MESSAGES.invalid],
    ['a key of 33 bytes', encrypted(0, `${KEY_TEXT}AAA`), MESSAGES.invalid],
    ['a key with "=" padding', encrypted(0, `${KEY_TEXT}=`), MESSAGES.invalid],
    [
      'a key in standard base64',
      encrypted(0, Buffer.from(KEY).toString('base64').replace(/=+$/, '')),
      MESSAGES.invalid,
    ],
    [
      'a key with a character outside base64',
      encrypted(0, `${KEY_TEXT.slice(0, 42)}.`),
      MESSAGES.invalid,
    ],
    // The last character carries two bits the key does not have: only one spelling is the key.
    [
      'a key spelled with stray low bits',
      encrypted(0, `${KEY_TEXT.slice(0, 42)}${String.fromCharCode(KEY_TEXT.charCodeAt(42) + 1)}`),
      MESSAGES.invalid,
    ],
    [
      'an encrypted code with a bad address before a bad key',
      ['HL2', 'ws://evening.example.cloud', '', ...passes].join('~'),
      MESSAGES.address,
    ],
    ['two passes', withPasses(passes.slice(0, 2)), MESSAGES.incomplete],
    ['four passes', withPasses([...passes, passes[2]]), MESSAGES.incomplete],
    ['an empty text', '', MESSAGES.incomplete],
    ['a bare pass', passes[0], MESSAGES.incomplete],
    // The server address.
    ['an insecure address', withPasses(passes, 'ws://evening.example.cloud'), MESSAGES.address],
    ['an IP address', withPasses(passes, 'wss://10.0.0.1:7880'), MESSAGES.address],
    [
      'an address with a path',
      withPasses(passes, 'wss://evening.example.cloud/rtc'),
      MESSAGES.address,
    ],
    ['a port above 65535', withPasses(passes, 'wss://evening.example.cloud:99999'), MESSAGES.port],
    // The passes' form.
    ['a "=" in a pass', broken(0, `${passes[0]}=`), MESSAGES.invalid],
    ['a pass of two segments', broken(1, passes[1].replace(/\.[^.]+$/, '')), MESSAGES.invalid],
    ['a pass of four segments', broken(1, `${passes[1]}.e30`), MESSAGES.invalid],
    ['an empty segment', broken(2, passes[2].replace(/\.[^.]+$/, '.')), MESSAGES.invalid],
    [
      'standard base64 characters',
      broken(0, passes[0].replace(/\.[^.]+$/, '.ab+/')),
      MESSAGES.invalid,
    ],
    ['a payload that is not JSON', broken(0, rawPass('{"sub":"seat0"')), MESSAGES.invalid],
    ['a payload of impossible length', broken(0, `${HEADER}.e30xy.c2ln`), MESSAGES.invalid],
    ['a damaged third pass behind a valid first', broken(2, 'not-a-pass'), MESSAGES.invalid],
    [
      'a damaged third pass behind a bad seat',
      withPasses([pass({ sub: 'seat9' }), '', 'x.y']),
      MESSAGES.invalid,
    ],
    // The seat.
    [
      'seat 8',
      code(
        0,
        edit(0, (c) => ({ ...c, sub: 'seat8' })),
      ),
      MESSAGES.seat,
    ],
    [
      'a two-digit seat number',
      code(
        0,
        edit(0, (c) => ({ ...c, sub: 'seat02' })),
      ),
      MESSAGES.seat,
    ],
    ['an empty first pass', withPasses(['', passes[1], passes[2]]), MESSAGES.seat],
    [
      'a first pass without a subject',
      code(
        0,
        edit(0, ({ sub: _, ...c }) => c),
      ),
      MESSAGES.seat,
    ],
    [
      'a subject that is no text',
      code(
        0,
        edit(0, (c) => ({ ...c, sub: 0 })),
      ),
      MESSAGES.seat,
    ],
    [
      'claims that are no object',
      withPasses([rawPass('"seat0"'), passes[1], passes[2]]),
      MESSAGES.seat,
    ],
    [
      'the lab identity of a seat',
      code(
        0,
        edit(0, (c) => ({ ...c, sub: 'Ivo' })),
      ),
      MESSAGES.seat,
    ],
    // The session.
    [
      'a session id in upper case',
      code(0, video(0, { room: `${SESSION.toUpperCase()}-a` })),
      MESSAGES.session,
    ],
    [
      'a session id of 31 digits',
      code(0, video(0, { room: `${SESSION.slice(1)}-a` })),
      MESSAGES.session,
    ],
    ['no room', code(0, video(0, { room: undefined })), MESSAGES.session],
    [
      'no video grant',
      code(
        0,
        edit(0, ({ video: _, ...c }) => c),
      ),
      MESSAGES.session,
    ],
    // The passes against the seat's grants.
    [
      'a player code with a radio pass',
      withPasses([seatPasses(2)[0], seatPasses(0)[1].replace('seat0', 'seat2'), seatPasses(2)[2]]),
      MESSAGES.mismatch,
    ],
    [
      'a player code with a radio pass whose payload is null',
      withPasses([seatPasses(2)[0], rawPass('null'), seatPasses(2)[2]]),
      MESSAGES.mismatch,
    ],
    [
      'a leader code without a radio pass',
      withPasses([passes[0], '', passes[2]]),
      MESSAGES.mismatch,
    ],
    [
      'a seat 2 squad pass for room "b"',
      code(2, video(0, { room: `${SESSION}-b` })),
      MESSAGES.mismatch,
    ],
    [
      'passes from two sessions',
      code(0, video(2, { room: `${'f'.repeat(32)}-all` })),
      MESSAGES.mismatch,
    ],
    ['canPublish as text', code(0, video(1, { canPublish: 'true' })), MESSAGES.mismatch],
    [
      'a listener pass that may publish',
      code(5, video(2, { canPublish: true })),
      MESSAGES.mismatch,
    ],
    ['roomJoin false', code(0, video(2, { roomJoin: false })), MESSAGES.mismatch],
    ['roomJoin missing', code(0, video(1, { roomJoin: undefined })), MESSAGES.mismatch],
    [
      'another subject in a later pass',
      code(
        0,
        edit(2, (c) => ({ ...c, sub: 'seat1' })),
      ),
      MESSAGES.mismatch,
    ],
    [
      'another issuer in a later pass',
      code(
        0,
        edit(1, (c) => ({ ...c, iss: 'APIother' })),
      ),
      MESSAGES.mismatch,
    ],
    ['a later pass whose claims are no object', broken(2, rawPass('[1,2]')), MESSAGES.mismatch],
    [
      'a first pass for the wrong room',
      code(0, video(0, { room: `${SESSION}-all` })),
      MESSAGES.mismatch,
    ],
    // Expiry.
    [
      'an exp exactly now',
      code(
        0,
        edit(1, (c) => ({ ...c, exp: NOW / 1000 })),
      ),
      MESSAGES.expired,
    ],
    [
      'an exp in the past',
      code(
        7,
        edit(2, (c) => ({ ...c, exp: NOW / 1000 - 1 })),
      ),
      MESSAGES.expired,
    ],
    [
      'an exp as text',
      code(
        0,
        edit(0, (c) => ({ ...c, exp: String(EXP) })),
      ),
      MESSAGES.expired,
    ],
    [
      'no exp',
      code(
        0,
        edit(2, ({ exp: _, ...c }) => c),
      ),
      MESSAGES.expired,
    ],
    [
      'an expired squad pass before a mismatched all-players pass',
      code(0, (c, i) => c && (i === 0 ? { ...c, exp: 1 } : i === 2 ? { ...c, iss: 'x' } : c)),
      MESSAGES.expired,
    ],
    [
      'a mismatched squad pass before an expired radio pass',
      code(
        0,
        (c, i) =>
          c &&
          (i === 0 ? { ...c, video: { ...c.video, roomJoin: 1 } } : i === 1 ? { ...c, exp: 1 } : c),
      ),
      MESSAGES.mismatch,
    ],
  ])('%s', (_, text, message) => {
    expect(() => parseInvitation(text)).toThrow(new Error(message));
  });

  it('accepts a code of exactly 5000 characters with white space at its ends', () => {
    const text = code(0);
    expect(parseInvitation(`${text}${' '.repeat(5000 - text.length)}`).id).toBe(0);
  });
});

describe('parseInvitation on damaged codes', () => {
  const known = new Set<string>(Object.values(MESSAGES));
  const outcome = (text: string): string => {
    try {
      const access = parseInvitation(text);
      expect(access.id).toBe(Number(access.id));
      expect(access.tokens).toHaveLength(3);
      if (access.key) expect(access.key).toHaveLength(32);
      return 'accepted';
    } catch (error) {
      if (!(error instanceof Error) || !known.has(error.message)) throw error;
      return error.message;
    }
  };
  const valid = [code(0), code(1), code(2), code(7), encrypted(1), encrypted(5)];

  /** A valid code with a few characters replaced, removed or inserted, or its tildes moved about. */
  const damaged = fc.oneof(
    fc
      .record({
        base: fc.constantFrom(...valid),
        edits: fc.array(
          fc.record({
            kind: fc.constantFrom('replace', 'remove', 'insert'),
            at: fc.nat(),
            char: fc.constantFrom(
              '~',
              '.',
              '=',
              '-',
              '_',
              ' ',
              'A',
              'z',
              '0',
              '9',
              '{',
              '"',
              'é',
              '\n',
            ),
          }),
          { minLength: 1, maxLength: 4 },
        ),
      })
      .map(({ base, edits }) =>
        edits.reduce((text, { kind, at, char }) => {
          const i = at % (text.length + 1);
          const cut = kind === 'insert' ? i : i + 1;
          return text.slice(0, i) + (kind === 'remove' ? '' : char) + text.slice(cut);
        }, base),
      ),
    fc
      .record({
        base: fc.constantFrom(...valid),
        moves: fc.array(fc.tuple(fc.nat(), fc.nat()), { minLength: 1, maxLength: 3 }),
      })
      .map(({ base, moves }) =>
        moves.reduce((text, [from, to]) => {
          const tildes = [...text.matchAll(/~/g)].map((m) => m.index);
          const at = tildes[from % tildes.length];
          const rest = text.slice(0, at) + text.slice(at + 1);
          const i = to % (rest.length + 1);
          return `${rest.slice(0, i)}~${rest.slice(i)}`;
        }, base),
      ),
  );

  it('ends in a known message or an access for random text', () => {
    fc.assert(
      fc.property(
        fc.oneof(
          fc.string(),
          fc.string({ unit: 'binary' }),
          fc.string().map((s) => `HL1~${s}`),
          fc.string().map((s) => `HL2~${ORIGIN}~${s}`),
        ),
        (text) => {
          outcome(text);
        },
      ),
      { numRuns: 2000 },
    );
  });

  it('ends in a known message or an access for damaged codes', () => {
    fc.assert(
      fc.property(damaged, (text) => {
        outcome(text);
      }),
      { numRuns: 3000 },
    );
  });
});
