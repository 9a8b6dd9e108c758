// The internet sockets a process holds, read from Linux's /proc (its fds and /proc/net tables).
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';

export interface Socket {
  protocol: 'tcp' | 'tcp6' | 'udp' | 'udp6';
  /** Local address and port, as "127.0.0.1:17880" or "[::]:7881". */
  local: string;
  remote: string;
  /** TCP state in the kernel's numbering (0A listening); UDP sockets show 07. */
  state: string;
}

const TCP_LISTEN = '0A';

function inodes(pid: number): Set<string> {
  const found = new Set<string>();
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const target = readlinkSync(`/proc/${pid}/fd/${fd}`);
      const match = /^socket:\[(\d+)\]$/.exec(target);
      if (match) found.add(match[1]!);
    } catch {
      // The descriptor closed while we looked.
    }
  }
  return found;
}

function address(hex: string, v6: boolean): string {
  const [ip, port] = hex.split(':') as [string, string];
  const words = ip.match(/.{8}/g)!.map((word) => {
    // Each 32-bit word is written in host (little-endian) byte order.
    const bytes = word.match(/../g)!.reverse();
    return bytes.map((b) => parseInt(b, 16));
  });
  const portNumber = parseInt(port, 16);
  if (!v6) return `${words[0]!.join('.')}:${portNumber}`;
  const bytes = words.flat();
  const groups = [];
  for (let i = 0; i < 16; i += 2) groups.push(((bytes[i]! << 8) | bytes[i + 1]!).toString(16));
  return `[${groups.join(':')}]:${portNumber}`;
}

/** Every TCP and UDP socket, of both families, that the process has open. */
export function socketsOf(pid: number): Socket[] {
  const own = inodes(pid);
  const sockets: Socket[] = [];
  for (const protocol of ['tcp', 'tcp6', 'udp', 'udp6'] as const) {
    const v6 = protocol.endsWith('6');
    const lines = readFileSync(`/proc/net/${protocol}`, 'utf8').trim().split('\n').slice(1);
    for (const line of lines) {
      const fields = line.trim().split(/\s+/);
      if (!own.has(fields[9]!)) continue;
      sockets.push({
        protocol,
        local: address(fields[1]!, v6),
        remote: address(fields[2]!, v6),
        state: fields[3]!,
      });
    }
  }
  return sockets;
}

/** Whether a TCP socket listens, or a UDP socket is open to receive. */
export const isListening = (socket: Socket): boolean =>
  socket.protocol.startsWith('udp') || socket.state === TCP_LISTEN;
