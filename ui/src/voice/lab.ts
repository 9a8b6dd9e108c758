// The local lab on this machine: a token service and a LiveKit server, both on loopback.
import { decodeSessionKey } from '../session/invitation';
import { seatGrants } from '../session/seats';
import { MESSAGES } from './messages';

/** The lab's token service, and the page origin of the lab browser client. */
export const LAB_ORIGIN = 'http://127.0.0.1:17883';
/** The lab's LiveKit server. */
export const LAB_SERVER_URL = 'ws://127.0.0.1:17880';

/** What the lab hands a seat: its passes and the lab session's media key. */
export interface LabAccess {
  readonly tokens: readonly string[];
  readonly key: Uint8Array;
}

/** Asks the lab for a seat's token list: three entries by room index, empty where the seat joins no room,
 * and the session's key beside it; a seat short of a pass for one of its rooms is unavailable. */
export async function fetchLabTokens(id: number, signal: AbortSignal): Promise<LabAccess> {
  const response = await fetch(`${LAB_ORIGIN}/seat/${id}`, {
    method: 'POST',
    headers: { 'X-Halvane': 'local' },
    signal,
  });
  if (!response.ok) throw new Error(MESSAGES.seatUnavailable);
  let key: Uint8Array;
  try {
    key = decodeSessionKey(response.headers.get('X-Halvane-Key') ?? '');
  } catch {
    throw new Error('The lab token service answered without a session key');
  }
  const body: unknown = await response.json();
  if (
    !Array.isArray(body) ||
    body.length !== 3 ||
    !body.every((t) => t === null || typeof t === 'string')
  ) {
    throw new Error('The lab token service answered without a list of three room tokens');
  }
  const tokens = body.map((token: string | null) => token ?? '');
  // Without a pass for every room of its grants the seat would go live deaf and dumb there.
  if (seatGrants(id).some((grant, n) => grant !== null && tokens[n] === '')) {
    throw new Error(MESSAGES.seatUnavailable);
  }
  return { tokens, key };
}
