// Before a host hands out codes, the LiveKit server itself judges one of the fresh passes: a wrong
// address, an API key the server does not know or a secret that does not match show up now, not
// when the first player joins. The pass goes to the server's own join check (/rtc/validate), which
// verifies it as a join would and creates nothing.

export const CHECK_MESSAGES = {
  key: 'This LiveKit server does not know the API key. Check the API key.',
  secret: 'The API secret does not match the API key on this server. Check the API secret.',
  clock: 'This LiveKit server finds the passes out of date. Check system clock.',
  refused: 'This LiveKit server refused the passes. Check the project API key and secret.',
  unreachable: (host: string) => `Cannot reach ${host}. Check the LiveKit server address.`,
  notLiveKit: (host: string) =>
    `${host} did not answer as a LiveKit server. Check the LiveKit server address.`,
} as const;

/** Long enough for a slow server far away; a host that never answers is called unreachable. */
export const CHECK_TIMEOUT_MS = 10_000;

/** The message for the server's answer to a pass, or null when it accepted it. */
export function verdict(host: string, status: number, body: string): string | null {
  if (status === 200) return null;
  if (status !== 401) return CHECK_MESSAGES.notLiveKit(host);
  if (body.startsWith('invalid API key')) return CHECK_MESSAGES.key;
  if (/token is expired|not valid yet/.test(body)) return CHECK_MESSAGES.clock;
  if (body.startsWith('invalid token')) return CHECK_MESSAGES.secret;
  return CHECK_MESSAGES.refused;
}

/** Asks the server at `origin` (wss://...) to judge `pass`; fails with the message to show. */
export async function checkServer(origin: string, pass: string): Promise<void> {
  const url = new URL('/rtc/validate', origin.replace(/^wss:/, 'https:'));
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), CHECK_TIMEOUT_MS);
  let status: number;
  let body: string;
  try {
    // In a header rather than the query, so the pass stays out of any address log on the way.
    const response = await fetch(url, {
      headers: { Authorization: `Bearer ${pass}` },
      cache: 'no-store',
      credentials: 'omit',
      signal: abort.signal,
    });
    status = response.status;
    body = await response.text();
  } catch {
    throw new Error(CHECK_MESSAGES.unreachable(url.host));
  } finally {
    clearTimeout(timer);
  }
  const message = verdict(url.host, status, body);
  if (message) throw new Error(message);
}
