// Test support: the eight seat passes the desktop host's signer would hand back for one session.
import { seatGrants } from '../session/seats';

const SESSION_ID = '0123456789abcdef0123456789abcdef';

const base64url = (text: string) =>
  btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');

function pass(seat: number, room: string, publish: boolean, exp: number): string {
  const header = base64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
  const claims = base64url(
    JSON.stringify({
      sub: `seat${seat}`,
      iss: 'APIkey',
      exp,
      video: { room: `${SESSION_ID}-${room}`, roomJoin: true, canPublish: publish },
    }),
  );
  return `${header}.${claims}.c2lnbmF0dXJl`;
}

/**
 * Seat passes for seats 0 to 7, each its three room passes joined by "~" (empty where none); `exp` is
 * one expiry for every pass, or one per channel index.
 */
export function seatPasses(
  exp: number | readonly [number, number, number] = Math.floor(Date.now() / 1000) + 7200,
): string[] {
  const expOf = (n: number) => (typeof exp === 'number' ? exp : exp[n]);
  return Array.from({ length: 8 }, (_, seat) =>
    seatGrants(seat)
      .map((grant, n) => (grant ? pass(seat, grant.room, grant.publish, expOf(n)) : ''))
      .join('~'),
  );
}
