// The lab's token service as the browser client and the desktop window meet it, and what it
// refuses to anyone else.
import { request } from 'node:http';
import { connect } from 'node:net';
import { readFileSync } from 'node:fs';
import { jwtVerify } from 'jose';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { SEAT_NAMES, seatGrants } from '../ui/src/session/seats';
import { LAB_ORIGIN, startLab, type Lab } from './support/lab';
import { UI_DOCUMENT } from './support/paths';

const DESKTOP_ORIGIN = 'halvane://app';
const SEAT_HEADERS = { Host: '127.0.0.1:17883', 'X-Halvane': 'local' };

interface Answer {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  body: string;
}

/** A raw request, so that Host and the other headers are exactly what the case says. */
function send(
  method: string,
  path: string,
  headers: Record<string, string>,
  body?: string,
): Promise<Answer> {
  return new Promise((resolve, reject) => {
    const req = request(
      { host: '127.0.0.1', port: 17883, method, path, headers, setHost: false },
      (res) => {
        let text = '';
        res.setEncoding('utf8').on('data', (chunk: string) => (text += chunk));
        res.on('end', () => resolve({ status: res.statusCode!, headers: res.headers, body: text }));
      },
    );
    req.on('error', reject);
    req.end(body);
  });
}

describe('the lab token service', () => {
  let lab: Lab;

  beforeAll(async () => {
    lab = await startLab();
  });

  afterAll(async () => {
    await lab?.stop();
  });

  test('answers every seat its tokens by room, signed with the lab secret', async () => {
    const secret = new TextEncoder().encode(lab.secret);
    const sessions = new Set<string>();
    const keys = new Set<unknown>();
    for (let seat = 0; seat < 8; seat++) {
      const answer = await send('POST', `/seat/${seat}`, { ...SEAT_HEADERS, Origin: LAB_ORIGIN });
      expect(answer.status).toBe(200);
      keys.add(answer.headers['x-halvane-key']);
      expect(answer.headers['content-type']).toBe('application/json');
      const tokens = JSON.parse(answer.body) as string[];
      expect(tokens).toHaveLength(3);
      const grants = seatGrants(seat);
      for (const [slot, token] of tokens.entries()) {
        const grant = grants[slot];
        if (!grant) {
          expect(token).toBe('');
          continue;
        }
        const { payload, protectedHeader } = await jwtVerify(token, secret, {
          algorithms: ['HS256'],
        });
        expect(protectedHeader).toEqual({ typ: 'JWT', alg: 'HS256' });
        const video = payload.video as { room: string; canPublish: boolean; roomJoin: boolean };
        expect(payload.sub).toBe(SEAT_NAMES[seat]);
        expect(payload.iss).toBe(lab.key);
        expect(payload.exp! - payload.nbf!).toBe(7210);
        expect(video.room).toMatch(new RegExp(`^[0-9a-f]{32}-${grant.room}$`));
        expect(video.canPublish).toBe(grant.publish);
        expect(video.roomJoin).toBe(true);
        sessions.add(video.room.split('-')[0]!);
      }
    }
    expect(sessions.size).toBe(1);
    // One media key for the lab's session: 32 bytes in base64url.
    expect(keys.size).toBe(1);
    const [key] = keys;
    expect(Buffer.from(String(key), 'base64url').toString('base64url')).toBe(key);
    expect(Buffer.from(String(key), 'base64url')).toHaveLength(32);
  });

  test('makes a fresh media key each time the lab starts', async () => {
    const keyOf = async () =>
      (await send('POST', '/seat/0', { ...SEAT_HEADERS, Origin: LAB_ORIGIN })).headers[
        'x-halvane-key'
      ];
    const first = await keyOf();
    await lab.stop();
    lab = await startLab();
    expect(await keyOf()).not.toBe(first);
  });

  test('serves the built interface document at /', async () => {
    const answer = await send('GET', '/', { Host: '127.0.0.1:17883' });
    expect(answer.status).toBe(200);
    expect(answer.headers['content-type']).toMatch(/^text\/html/);
    expect(answer.body).toBe(readFileSync(UI_DOCUMENT, 'utf8'));
  });

  test('lets the desktop window ask across origins, and only the desktop window', async () => {
    const preflight = await send('OPTIONS', '/seat/1', {
      Host: '127.0.0.1:17883',
      Origin: DESKTOP_ORIGIN,
      'Access-Control-Request-Method': 'POST',
      'Access-Control-Request-Headers': 'x-halvane',
    });
    expect(preflight.status).toBe(204);
    expect(preflight.headers).toMatchObject({
      'access-control-allow-origin': DESKTOP_ORIGIN,
      'access-control-allow-methods': 'POST',
      'access-control-allow-headers': 'X-Halvane',
    });

    const desktop = await send('POST', '/seat/1', { ...SEAT_HEADERS, Origin: DESKTOP_ORIGIN });
    expect(desktop.status).toBe(200);
    expect(desktop.headers['access-control-allow-origin']).toBe(DESKTOP_ORIGIN);
    // The window may read the key header across origins.
    expect(desktop.headers['access-control-expose-headers']).toBe('X-Halvane-Key');
    expect(desktop.headers['x-halvane-key']).toMatch(/^[A-Za-z0-9_-]{43}$/);

    const own = await send('POST', '/seat/1', { ...SEAT_HEADERS, Origin: LAB_ORIGIN });
    expect(own.status).toBe(200);
    expect(own.headers['access-control-allow-origin']).toBeUndefined();
  });

  const preflightHeaders = (origin: string, method: string, headers: string) => ({
    Host: '127.0.0.1:17883',
    Origin: origin,
    'Access-Control-Request-Method': method,
    'Access-Control-Request-Headers': headers,
  });

  test.each([
    [
      'a foreign host name (DNS rebinding)',
      'POST',
      '/seat/0',
      { ...SEAT_HEADERS, Host: 'rebind.example:17883' },
      403,
    ],
    ['localhost as host', 'POST', '/seat/0', { ...SEAT_HEADERS, Host: 'localhost:17883' }, 403],
    ['no Host header', 'POST', '/seat/0', { 'X-Halvane': 'local' }, 403],
    ['a foreign host for the document', 'GET', '/', { Host: 'rebind.example' }, 403],
    [
      'a foreign origin',
      'POST',
      '/seat/0',
      { ...SEAT_HEADERS, Origin: 'https://example.com' },
      403,
    ],
    [
      'localhost as origin',
      'POST',
      '/seat/0',
      { ...SEAT_HEADERS, Origin: 'http://localhost:17883' },
      403,
    ],
    ['an opaque origin', 'POST', '/seat/0', { ...SEAT_HEADERS, Origin: 'null' }, 403],
    ['no X-Halvane header', 'POST', '/seat/0', { Host: '127.0.0.1:17883' }, 403],
    ['a wrong X-Halvane value', 'POST', '/seat/0', { ...SEAT_HEADERS, 'X-Halvane': 'remote' }, 403],
    ['a body', 'POST', '/seat/0', { ...SEAT_HEADERS, 'Content-Type': 'text/plain' }, 400, 'x'],
    ['GET of a seat', 'GET', '/seat/0', SEAT_HEADERS, 405],
    ['PUT of a seat', 'PUT', '/seat/0', SEAT_HEADERS, 405],
    ['DELETE of a seat', 'DELETE', '/seat/0', SEAT_HEADERS, 405],
    ['POST of the document', 'POST', '/', SEAT_HEADERS, 405],
    ['seat 8', 'POST', '/seat/8', SEAT_HEADERS, 404],
    ['a seat with two digits', 'POST', '/seat/01', SEAT_HEADERS, 404],
    ['no seat', 'POST', '/seat/', SEAT_HEADERS, 404],
    ['another path', 'GET', '/index.html', { Host: '127.0.0.1:17883' }, 404],
    [
      'a preflight from a foreign origin',
      'OPTIONS',
      '/seat/0',
      preflightHeaders('https://example.com', 'POST', 'x-halvane'),
      403,
    ],
    [
      'a preflight from the lab page',
      'OPTIONS',
      '/seat/0',
      preflightHeaders(LAB_ORIGIN, 'POST', 'x-halvane'),
      403,
    ],
    [
      'a preflight for another method',
      'OPTIONS',
      '/seat/0',
      preflightHeaders(DESKTOP_ORIGIN, 'PUT', 'x-halvane'),
      403,
    ],
    [
      'a preflight for another header',
      'OPTIONS',
      '/seat/0',
      preflightHeaders(DESKTOP_ORIGIN, 'POST', 'x-halvane, authorization'),
      403,
    ],
  ] as const)('refuses %s', async (_name, method, path, headers, status, body?: string) => {
    const answer = await send(method, path, headers, body);
    expect(answer.status).toBe(status);
    expect(answer.headers['content-type']).toMatch(/^text\/plain/);
    expect(answer.body).not.toMatch(/eyJ/);
  });

  test('keeps the secret off every command line and out of its output', () => {
    for (const pid of [lab.pid, lab.servers.livekit, lab.servers.tokens]) {
      expect(readFileSync(`/proc/${pid}/cmdline`, 'utf8')).not.toContain(lab.secret);
    }
    expect(lab.stderr()).not.toContain(lab.secret);
  });
});

const listening = (port: number) =>
  new Promise<boolean>((resolve) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });

describe('lab/start', () => {
  test.each([
    ['SIGINT', 130],
    ['SIGTERM', 143],
  ] as const)('stops every server on %s', async (signal, status) => {
    const lab = await startLab();
    expect(await listening(17880)).toBe(true);
    expect(await listening(17881)).toBe(true);
    process.kill(lab.pid, signal);
    expect(await lab.exited).toEqual({ code: status, signal: null });
    await lab.stop();
    expect(await listening(17880)).toBe(false);
    expect(await listening(17881)).toBe(false);
    expect(await listening(17883)).toBe(false);
  });
});
