// An HTTP and WebSocket server on loopback, like the local lab, that lets in any origin and
// records what reached it; over TLS with a certificate made for it, which a window trusts by the
// key's hash alone (`spkiFlag`).
import { execFileSync } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import {
  createServer as createHttpServer,
  type IncomingMessage,
  type Server,
  type ServerResponse,
} from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import type { AddressInfo, Socket } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export interface Loopback {
  /** http://127.0.0.1:port/, or https://127.0.0.1:port/ over TLS. */
  readonly url: string;
  readonly requests: { method: string; url: string; origin?: string; upgrade: boolean }[];
  close(): Promise<void>;
}

export interface Certificate {
  readonly key: Buffer;
  readonly cert: Buffer;
  /** The SHA-256 hash of the certificate's key, in base64. */
  readonly spki: string;
  /** The engine flag that trusts this certificate's key, whatever the name it is reached by. */
  readonly spkiFlag: string;
}

/** A self-signed certificate for 127.0.0.1, made with openssl. */
export function makeCertificate(): Certificate {
  const dir = mkdtempSync(join(tmpdir(), 'halvane-loopback-tls-'));
  try {
    execFileSync(
      'openssl',
      [
        'req',
        '-x509',
        '-newkey',
        'ec',
        '-pkeyopt',
        'ec_paramgen_curve:prime256v1',
        '-nodes',
        '-days',
        '1',
        '-subj',
        '/CN=127.0.0.1',
        '-addext',
        'subjectAltName=IP:127.0.0.1',
        '-keyout',
        join(dir, 'key.pem'),
        '-out',
        join(dir, 'cert.pem'),
      ],
      { stdio: 'ignore' },
    );
    const cert = readFileSync(join(dir, 'cert.pem'));
    const der = new X509Certificate(cert).publicKey.export({ type: 'spki', format: 'der' });
    const spki = createHash('sha256').update(der).digest('base64');
    return {
      key: readFileSync(join(dir, 'key.pem')),
      cert,
      spki,
      spkiFlag: `--ignore-certificate-errors-spki-list=${spki}`,
    };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// One transparent pixel, for image loads.
const GIF = Buffer.from('R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7', 'base64');

/** Starts the server on a free port of 127.0.0.1, over TLS with `tls`. */
export async function startLoopback(tls?: Certificate): Promise<Loopback> {
  const requests: Loopback['requests'] = [];
  const sockets = new Set<Socket>();
  const record = (request: IncomingMessage, upgrade: boolean) =>
    requests.push({
      method: request.method ?? '',
      url: request.url ?? '',
      origin: request.headers.origin,
      upgrade,
    });
  const answer = (request: IncomingMessage, response: ServerResponse) => {
    record(request, false);
    const image = request.url?.endsWith('.gif') ?? false;
    response.writeHead(request.method === 'OPTIONS' ? 204 : 200, {
      'access-control-allow-origin': request.headers.origin ?? '*',
      'access-control-allow-methods': 'GET, POST',
      'access-control-allow-headers': 'x-halvane',
      'access-control-allow-private-network': 'true',
      'content-type': image ? 'image/gif' : 'text/plain',
    });
    response.end(request.method === 'OPTIONS' ? undefined : image ? GIF : 'pong');
  };
  const server: Server = tls
    ? createHttpsServer({ key: tls.key, cert: tls.cert }, answer)
    : createHttpServer(answer);
  server.on('connection', (socket: Socket) => {
    sockets.add(socket);
    socket.once('close', () => sockets.delete(socket));
  });
  server.on('upgrade', (request, socket: Socket) => {
    record(request, true);
    const accept = createHash('sha1')
      .update(`${request.headers['sec-websocket-key']}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`)
      .digest('base64');
    socket.write(
      `HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`,
    );
    socket.write(Buffer.concat([Buffer.from([0x81, 4]), Buffer.from('pong')]));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', () => resolve()));
  const { port } = server.address() as AddressInfo;
  return {
    url: `${tls ? 'https' : 'http'}://127.0.0.1:${port}/`,
    requests,
    close: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}
