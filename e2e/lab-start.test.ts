// Starting the lab on a terminal, as a newcomer does: what it tells them to type works against the
// lab's own server over TLS, and the secret it shows is in no file.
import { spawn, type ChildProcess } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { request } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { TLSSocket } from 'node:tls';
import { AccessToken } from 'livekit-server-sdk';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { LAB_START } from './support/lab';

interface Started {
  child: ChildProcess;
  output: () => string;
}

/** lab/start with its standard output on a terminal (util-linux script) or on a pipe. */
async function start(onTerminal: boolean): Promise<Started> {
  const env = { ...process.env };
  delete env.HALVANE_LAB_KEY;
  delete env.HALVANE_LAB_SECRET;
  const child = onTerminal
    ? spawn('script', ['-qfec', LAB_START, '/dev/null'], { env, stdio: ['pipe', 'pipe', 'pipe'] })
    : spawn(LAB_START, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  // A terminal ends its lines with a carriage return too.
  child
    .stdout!.setEncoding('utf8')
    .on('data', (chunk: string) => (out += chunk.replace(/\r/g, '')));
  const started = { child, output: () => out };
  const deadline = Date.now() + 60_000;
  while (!/API secret .*\n/.test(out)) {
    if (child.exitCode !== null || Date.now() > deadline) {
      await stop(started);
      throw new Error(`lab/start did not get ready:\n${out}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return started;
}

/** Ends lab/start by its process id (under script, the script's child) and waits for the end. */
async function stop({ child }: Started): Promise<void> {
  if (child.exitCode !== null || child.pid === undefined) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const kids = readFileSync(`/proc/${child.pid}/task/${child.pid}/children`, 'utf8')
    .split(' ')
    .filter(Boolean)
    .map(Number);
  const target = readFileSync(`/proc/${child.pid}/comm`, 'utf8').trim() === 'script' ? kids : [];
  for (const pid of target.length ? target : [child.pid]) process.kill(pid, 'SIGTERM');
  await exited;
}

const field = (text: string, label: string) =>
  new RegExp(`^ {2}${label} +(\\S+)$`, 'm').exec(text)?.[1];

/** Every small file under the folder, a few levels down. */
function files(folder: string, depth = 3): string[] {
  let found: string[] = [];
  let names: string[] = [];
  try {
    names = readdirSync(folder);
  } catch {
    return found;
  }
  for (const name of names) {
    const path = join(folder, name);
    try {
      const stat = statSync(path);
      if (stat.isDirectory() && depth > 0) found = found.concat(files(path, depth - 1));
      else if (stat.isFile() && stat.size < 1_000_000) found.push(path);
    } catch {
      // Gone while we looked.
    }
  }
  return found;
}

describe('lab/start on a terminal', () => {
  let lab: Started;
  let said: string;

  beforeAll(async () => {
    lab = await start(true);
    said = lab.output();
  });

  afterAll(async () => {
    if (lab) await stop(lab);
  });

  it('says what to type where: the window command, the server, the key and the secret', () => {
    expect(said).toContain('Lab browser client: http://127.0.0.1:17883/');
    expect(field(said, 'LiveKit server')).toBe('wss://lab.localhost:17881');
    expect(field(said, 'API key')).toMatch(/^LAB[0-9a-f]{16}$/);
    expect(field(said, 'API secret')).toMatch(/^[0-9a-f]{64}$/);
    expect(said).toMatch(
      /XDG_DATA_HOME=\S+ QTWEBENGINE_CHROMIUM_FLAGS=--ignore-certificate-errors-spki-list=\S+ \S+\/build\/host\/app\/halvane$/m,
    );
  });

  it('the key and secret it shows are accepted over TLS by the certificate it names', async () => {
    const spki = /--ignore-certificate-errors-spki-list=(\S+)/.exec(said)![1];
    const token = new AccessToken(field(said, 'API key'), field(said, 'API secret'), {
      identity: 'seat0',
    });
    token.addGrant({ room: 'check', roomJoin: true });
    const pass = await token.toJwt();
    const answer = await new Promise<{ status: number; body: string; spki: string }>(
      (resolve, reject) => {
        const req = request(
          {
            host: '127.0.0.1',
            port: 17881,
            servername: 'lab.localhost',
            path: '/rtc/validate',
            headers: { Authorization: `Bearer ${pass}` },
            // The certificate is made for this launch; it is checked by its key's hash below.
            rejectUnauthorized: false,
          },
          (res) => {
            const cert = (res.socket as TLSSocket).getPeerCertificate();
            const der = new X509Certificate(cert.raw).publicKey.export({
              type: 'spki',
              format: 'der',
            });
            const key = createHash('sha256').update(der).digest('base64');
            let body = '';
            res.setEncoding('utf8').on('data', (chunk: string) => (body += chunk));
            res.on('end', () => resolve({ status: res.statusCode!, body, spki: key }));
          },
        );
        req.on('error', reject);
        req.end();
      },
    );
    expect(answer).toEqual({ status: 200, body: 'success', spki });
  });

  it('leaves the secret in no file, and no certificate key behind', () => {
    const secret = field(said, 'API secret')!;
    const folder = tmpdir();
    expect(readdirSync(folder).filter((name) => name.startsWith('halvane-lab-tls.'))).toEqual([]);
    const holding = files(folder).filter((path) => {
      try {
        return readFileSync(path, 'latin1').includes(secret);
      } catch {
        return false;
      }
    });
    expect(holding).toEqual([]);
  });
});

describe('lab/start with its output on a pipe', () => {
  it('shows no secret', async () => {
    const lab = await start(false);
    try {
      expect(lab.output()).toContain(
        'API secret      shown only when the lab starts on a terminal',
      );
    } finally {
      await stop(lab);
    }
  });
});
