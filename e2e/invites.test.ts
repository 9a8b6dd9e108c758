// The real `invites` command through the real window's bridge, checked apart from the signer:
// every pass verifies with jose, and the codes made from the answer parse in the interface.
import { decodeJwt, decodeProtectedHeader, jwtVerify } from 'jose';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { parseInvitation } from '../ui/src/session/invitation';
import { seatGrants } from '../ui/src/session/seats';
import { startDesktop, type Desktop } from './support/desktop';

const KEY = 'APIh4lvane-e2e_key';
const SECRET = 'Z6u2o9Xq4Lr1Vb8Nc3Mt7Kd5Hs0Jf2Gw';
const ORIGIN = 'wss://derevu-vudev.livekit.cloud';

type Outcome = { ok: true; value: unknown } | { ok: false; error: unknown };

let desktop: Desktop;

beforeAll(async () => {
  desktop = await startDesktop();
});

afterAll(async () => {
  await desktop?.stop();
});

function invoke(args: Record<string, unknown>): Promise<Outcome> {
  return desktop.page.evaluate(
    (a) =>
      window.__HALVANE_HOST__!.invoke('invites', a).then(
        (value) => ({ ok: true as const, value }),
        (error: unknown) => ({ ok: false as const, error }),
      ),
    args,
  );
}

async function invites(secret: string): Promise<string[]> {
  const outcome = await invoke({ key: KEY, secret });
  if (!outcome.ok) throw new Error(`invites failed: ${String(outcome.error)}`);
  return outcome.value as string[];
}

describe('invites through the desktop bridge', () => {
  test('signs eighteen passes that verify with the trimmed secret', async () => {
    // The secret as pasted, white space and line breaks around it.
    const passes = await invites(`\u00a0 ${SECRET}\r\n\t`);
    expect(passes).toHaveLength(8);
    const key = new TextEncoder().encode(SECRET);
    const times = new Set<string>();
    const sessions = new Set<string>();
    let tokens = 0;
    for (const [seat, pass] of passes.entries()) {
      const slots = pass.split('~');
      expect(slots).toHaveLength(3);
      for (const [slot, grant] of seatGrants(seat).entries()) {
        const token = slots[slot]!;
        if (!grant) {
          expect(token).toBe('');
          continue;
        }
        tokens++;
        expect(decodeProtectedHeader(token)).toEqual({ typ: 'JWT', alg: 'HS256' });
        const { payload } = await jwtVerify(token, key, { algorithms: ['HS256'], issuer: KEY });
        const room = (payload.video as { room: string }).room;
        expect(payload).toEqual({
          exp: payload.nbf! + 7210,
          iss: KEY,
          nbf: payload.nbf,
          sub: `seat${seat}`,
          video: {
            canPublish: grant.publish,
            canPublishData: false,
            canSubscribe: true,
            canUpdateOwnMetadata: true,
            room: `${room.slice(0, 32)}-${grant.room}`,
            roomJoin: true,
          },
        });
        times.add(`${payload.nbf} ${payload.exp}`);
        sessions.add(room.slice(0, 33));
      }
    }
    expect(tokens).toBe(18);
    expect(times.size).toBe(1);
    expect([...sessions]).toEqual([expect.stringMatching(/^[0-9a-f]{32}-$/)]);
  });

  test('makes codes that parse into each seat’s access', async () => {
    const passes = await invites(SECRET);
    for (const [seat, pass] of passes.entries()) {
      const tokens = pass.split('~');
      const expiry = Math.min(...tokens.filter(Boolean).map((t) => decodeJwt(t).exp!));
      expect(parseInvitation(`HL1~${ORIGIN}~${pass}`)).toEqual({
        id: seat,
        url: ORIGIN,
        tokens,
        expires: expiry * 1000,
        key: null,
      });
    }
  });

  test('starts a new session with every call', async () => {
    const room = (passes: string[]) =>
      (decodeJwt(passes[0]!.split('~')[0]!).video as { room: string }).room;
    expect(room(await invites(SECRET))).not.toBe(room(await invites(SECRET)));
  });

  test.each([
    [
      'a key with a dot',
      { key: 'API.key', secret: SECRET },
      'Check the project API key and secret.',
    ],
    [
      'a 31-byte secret',
      { key: KEY, secret: ` ${SECRET.slice(1)} ` },
      'Check the project API key and secret.',
    ],
  ])('refuses %s with the signer’s text', async (_name, args, text) => {
    expect(await invoke(args)).toEqual({ ok: false, error: text });
  });

  test('refuses a missing or non-string secret before signing', async () => {
    for (const args of [{ key: KEY }, { key: KEY, secret: 32 }]) {
      const outcome = await invoke(args);
      expect(outcome.ok).toBe(false);
      expect(String((outcome as { error: unknown }).error)).toMatch(/secret/);
    }
  });
});
