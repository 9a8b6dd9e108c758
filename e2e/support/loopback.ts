// An HTTP and WebSocket server on loopback, like the local lab, that lets in any origin and
// records what reached it.
import { createHash } from 'node:crypto';
import { createServer, type IncomingMessage } from 'node:http';
import type { AddressInfo, Socket } from 'node:net';

export interface Loopback {
  readonly url: string;
  readonly requests: { method: string; url: string; origin?: string; upgrade: boolean }[];
  close(): Promise<void>;
}

/** Starts the server on 127.0.0.1, on the given port or a free one. */
export async function startLoopback(port = 0): Promise<Loopback> {
  const requests: Loopback['requests'] = [];
  const sockets = new Set<Socket>();
  const record = (request: IncomingMessage, upgrade: boolean) =>
    requests.push({
      method: request.method ?? '',
      url: request.url ?? '',
      origin: request.headers.origin,
      upgrade,
    });
  const server = createServer((request, response) => {
    record(request, false);
    response.writeHead(request.method === 'OPTIONS' ? 204 : 200, {
      'access-control-allow-origin': request.headers.origin ?? '*',
      'access-control-allow-methods': 'GET, POST',
      'access-control-allow-headers': 'x-halvane',
      'access-control-allow-private-network': 'true',
      'content-type': 'text/plain',
    });
    response.end(request.method === 'OPTIONS' ? undefined : 'pong');
  });
  server.on('connection', (socket) => {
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
  await new Promise<void>((resolve) => server.listen(port, '127.0.0.1', () => resolve()));
  const { port: bound } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${bound}/`,
    requests,
    close: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}
