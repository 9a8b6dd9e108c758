// What a player can do about the common ways a join fails, in place of the libraries' own texts.
// Failures are told apart by their types and names, never by their wording. The voice library
// comes in as the loaded module, so that the lobby's script never carries it.
import { MESSAGES as INVITATION } from '../session/invitation';
import type { LiveKit } from './livekit';

export const JOIN_FAILURES = {
  noMicrophone: 'No microphone found. Connect one, then join again.',
  microphoneRefused:
    'Halvane may not use the microphone. Allow it in your system or browser settings, then join again.',
  microphoneBusy:
    'The microphone is in use by another program or cannot start. Close that program, then join again.',
  microphoneGone:
    'The chosen microphone is not connected. Choose another under Audio devices, then join again.',
  refused:
    "The server refused this invitation: the host's API key and secret do not match this server, or the invitation has expired by the server's clock. Ask the host to check them and send new codes.",
  expired: INVITATION.expired,
} as const;

export const unreachable = (host: string) =>
  `Cannot reach the server ${host}. Check your network, or ask the host whether the address is right.`;

const nameOf = (error: unknown) =>
  typeof error === 'object' && error !== null && 'name' in error ? error.name : undefined;

/** The engine's names for a refused capture request, the older ones beside the standard ones. */
const CAPTURE_FAILURES: Readonly<Record<string, 'notFound' | 'refused' | 'busy'>> = {
  NotFoundError: 'notFound',
  DevicesNotFoundError: 'notFound',
  NotAllowedError: 'refused',
  PermissionDeniedError: 'refused',
  NotReadableError: 'busy',
  TrackStartError: 'busy',
  // The engine gives up on a device that will not start with an abort.
  AbortError: 'busy',
};

/** The error a refused microphone request ends the join with; `chosen`: a device was required. */
export function microphoneFailure(error: unknown, chosen: boolean): unknown {
  const name = nameOf(error);
  const failure = typeof name === 'string' ? CAPTURE_FAILURES[name] : undefined;
  // A required device that is gone is reported as unsatisfiable, or as not found when none is left.
  if (chosen && (name === 'OverconstrainedError' || failure === 'notFound'))
    return new Error(JOIN_FAILURES.microphoneGone);
  if (failure === 'notFound') return new Error(JOIN_FAILURES.noMicrophone);
  if (failure === 'refused') return new Error(JOIN_FAILURES.microphoneRefused);
  if (failure === 'busy') return new Error(JOIN_FAILURES.microphoneBusy);
  return error;
}

/**
 * The error a failed room connection ends the join with. `expires`: when the invitation's passes
 * expire (ms since the epoch); none in the lab, which signs its own.
 */
export function connectionFailure(
  error: unknown,
  url: string,
  expires: number | undefined,
  { ConnectionError, ConnectionErrorReason }: LiveKit,
  now = Date.now(),
): unknown {
  if (!(error instanceof ConnectionError)) return error;
  switch (error.reason) {
    case ConnectionErrorReason.ServerUnreachable:
    case ConnectionErrorReason.Timeout:
      return new Error(unreachable(new URL(url).host));
    case ConnectionErrorReason.NotAllowed:
      // The server does not say why it refused a pass; an expired one is known here.
      if (error.status !== 401) return error;
      return new Error(
        expires !== undefined && now >= expires ? JOIN_FAILURES.expired : JOIN_FAILURES.refused,
      );
    default:
      return error;
  }
}
