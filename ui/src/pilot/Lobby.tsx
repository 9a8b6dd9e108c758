// The window's entry by invitation: the lobby while no seat is chosen, the session bar once one is.
import { AudioLines, Check, Copy, Link, Lock, Radio, UserPlus, Users } from 'lucide-preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import type { TargetedEvent } from 'preact';
import type { Host } from '../host';
import { messageOf } from '../message';
import {
  checkServerAddress,
  invitationCode,
  newSessionKey,
  parseInvitation,
  type SeatAccess,
} from '../session/invitation';
import { seatLabel, type SeatId } from '../session/seats';
import { copySecret } from './secret-copy';
import { checkServer } from './server-check';

/** The seats whose codes the host hands out: the own squad, the other radio, the other squad. */
export const INVITE_ORDER: readonly SeatId[] = [2, 3, 4, 1, 5, 6, 7];

export const SERVER_EXAMPLE = 'wss://your-project.livekit.cloud';

/** What the lobby remembers for the life of the window, across its change of face. */
export interface LobbyMemory {
  readonly hosting: boolean;
  readonly error: string;
  readonly copiedSeat: SeatId | -1;
  readonly manualCode: string;
  /** The text of the "Private invitation" field. */
  readonly invite: string;
}

const FRESH: LobbyMemory = {
  hosting: false,
  error: '',
  copiedSeat: -1,
  manualCode: '',
  invite: '',
};

/** The link that opens Halvane's "Join session" with the code in it. */
export const invitationLink = (code: string) => `halvane:${code}`;

export type LobbyStore = readonly [LobbyMemory, (change: Partial<LobbyMemory>) => void];

/** Held by the root component, which outlives both faces of the lobby. */
export function useLobbyStore(): LobbyStore {
  const [memory, setMemory] = useState(FRESH);
  return [memory, (change) => setMemory((m) => ({ ...m, ...change }))];
}

export interface LobbyProps {
  /** Signs the passes of a new session. */
  host: Host;
  access: SeatAccess | null;
  onReady: (access: SeatAccess | null) => void;
  hostCodes: readonly string[] | null;
  saveCodes: (codes: readonly string[] | null) => void;
  online: boolean;
  /** What the session bar says of listeners who sit on no seat, one line per room. */
  unknownListeners: readonly string[];
  store: LobbyStore;
}

export function Lobby(props: LobbyProps) {
  return props.access ? <SessionBar {...props} access={props.access} /> : <Entry {...props} />;
}

/** Whether the face is still drawn: an answer that arrives after it is gone changes nothing. */
function useShown() {
  const shown = useRef(true);
  // A layout effect, so that the flag is set up even when the face goes before its first paint.
  useLayoutEffect(
    () => () => {
      shown.current = false;
    },
    [],
  );
  return shown;
}

type Submit = TargetedEvent<HTMLFormElement, Event>;

/** "Review invitation": the seat of a valid code goes to the controller, else the parser's message. */
function review(text: string, onReady: LobbyProps['onReady'], remember: LobbyStore[1]): void {
  remember({ error: '' });
  try {
    onReady(parseInvitation(text));
  } catch (failure) {
    remember({ error: messageOf(failure) });
  }
}

/**
 * An invitation a launch brought: "Join session" with the code filled in and reviewed, as if it
 * had been pasted there, in place of whatever session the window had chosen.
 */
export function openInvitation(
  code: string,
  { onReady, saveCodes, store: [, remember] }: Pick<LobbyProps, 'onReady' | 'saveCodes' | 'store'>,
): void {
  saveCodes(null);
  onReady(null);
  remember({ hosting: false, invite: code, copiedSeat: -1, manualCode: '' });
  review(code, onReady, remember);
}

function field(form: HTMLFormElement, name: string): HTMLInputElement | HTMLTextAreaElement {
  return form.elements.namedItem(name) as HTMLInputElement | HTMLTextAreaElement;
}

function Entry({ host, onReady, saveCodes, store: [memory, remember] }: LobbyProps) {
  // Gone once a seat is chosen: a host answer that comes later belongs to no lobby any more.
  const shown = useShown();
  // While the server judges a new session's passes, a second submission would start another.
  const [checking, setChecking] = useState(false);
  const choose = (hosting: boolean) => remember({ hosting, error: '' });

  const join = (event: Submit) => {
    event.preventDefault();
    review(field(event.currentTarget, 'invite').value, onReady, remember);
  };

  const create = async (event: Submit) => {
    event.preventDefault();
    remember({ error: '' });
    const form = event.currentTarget;
    const secretField = field(form, 'secret');
    const secret = secretField.value;
    // The secret signs once and is kept nowhere, not even in the form.
    secretField.value = '';
    setChecking(true);
    try {
      const origin = checkServerAddress(field(form, 'url').value);
      const passes = await host.invoke('invites', {
        key: field(form, 'key').value.trim(),
        secret,
      });
      if (!shown.current) return;
      // The media key lives only in the codes and, once joined, in the voice session.
      const key = newSessionKey();
      const codes = passes.map((pass) => invitationCode(origin, pass, key));
      const access = parseInvitation(codes[0]);
      // No code is offered until the server has accepted the host's own squad pass; the
      // window reaches no server but the one of its current invitation.
      await host.invoke('invitation_server', { url: origin });
      await checkServer(origin, access.tokens[0]);
      if (!shown.current) return;
      saveCodes(codes);
      onReady(access);
    } catch (failure) {
      // The session was not made: its server is no invitation's.
      host.invoke('invitation_server', { url: '' }).catch(() => undefined);
      if (shown.current) remember({ error: messageOf(failure) });
    } finally {
      if (shown.current) setChecking(false);
    }
  };

  return (
    <main class="lobby">
      <section class="lobbyIntro">
        <AudioLines />
        <h1>Derevu Vudev</h1>
        <p>Two squads, one shared radio.</p>
        <ul>
          <li>
            <Users />
            <span>Squad A</span>
            <small>4 seats</small>
          </li>
          <li>
            <Users />
            <span>Squad B</span>
            <small>4 seats</small>
          </li>
          <li>
            <Radio />
            <span>Shared Radio</span>
            <small>2 operators</small>
          </li>
        </ul>
      </section>
      <section class="entry">
        <div class="entrytabs">
          <button type="button" aria-pressed={!memory.hosting} onClick={() => choose(false)}>
            Join session
          </button>
          <button type="button" aria-pressed={memory.hosting} onClick={() => choose(true)}>
            Host session
          </button>
        </div>
        {memory.hosting ? (
          <form autocomplete="off" onSubmit={create}>
            <label>
              LiveKit server
              <input name="url" required placeholder={SERVER_EXAMPLE} />
            </label>
            <label>
              API key
              <input name="key" required autocomplete="off" />
            </label>
            <label>
              API secret
              <input name="secret" type="password" required autocomplete="new-password" />
            </label>
            <small>
              Only the host needs project credentials. This app signs invitations locally.
              Connecting uses your provider’s quota. Voice is encrypted end to end, so the provider
              cannot hear the session.
            </small>
            <button type="submit" class="primary" disabled={checking}>
              <UserPlus />
              Create private session
            </button>
          </form>
        ) : (
          <form onSubmit={join}>
            <label>
              Private invitation
              <textarea
                name="invite"
                spellcheck={false}
                placeholder="Paste your seat code"
                required
                maxLength={5000}
                value={memory.invite}
                onInput={(event) => remember({ invite: event.currentTarget.value })}
              />
            </label>
            <small>
              Join only a host you trust. Check the server and squad before enabling your
              microphone.
            </small>
            <button type="submit" class="primary">
              Review invitation
            </button>
          </form>
        )}
        {memory.error && <p role="alert">{memory.error}</p>}
      </section>
    </main>
  );
}

function SessionBar({
  host,
  access,
  onReady,
  hostCodes,
  saveCodes,
  online,
  unknownListeners,
  store: [memory, remember],
}: LobbyProps & { access: SeatAccess }) {
  const shown = useShown();

  const copy = async (seat: SeatId, code: string) => {
    try {
      await copySecret(host, code);
      if (shown.current) remember({ copiedSeat: seat, manualCode: '' });
    } catch {
      if (shown.current) remember({ manualCode: code });
    }
  };

  const change = () => {
    saveCodes(null);
    onReady(null);
    remember({ copiedSeat: -1, manualCode: '', invite: '' });
  };

  const server = new URL(access.url).host;
  const until = new Date(access.expires).toLocaleTimeString([], {
    hour: '2-digit',
    minute: '2-digit',
  });

  return (
    <div class="invite-bar">
      <span title={server}>
        <strong>{seatLabel(access.id)}</strong> · {server}
        {access.key && (
          <code class="encrypted">
            <Lock />
            End-to-end encrypted
          </code>
        )}
      </span>
      {hostCodes && (
        <details>
          <summary>Invite teammates</summary>
          <div class="passes">
            <p>
              Send one code privately to each person. Reusable until {until}. A shared seat can
              displace its first player.
            </p>
            {INVITE_ORDER.map((seat) => (
              <div class="pass" key={seat}>
                <button type="button" onClick={() => copy(seat, hostCodes[seat])}>
                  {memory.copiedSeat === seat ? <Check /> : <Copy />}
                  {seatLabel(seat)}
                </button>
                <button
                  type="button"
                  class="link"
                  aria-label={`Copy link for ${seatLabel(seat)}`}
                  title="Copy link"
                  onClick={() => copy(seat, invitationLink(hostCodes[seat]))}
                >
                  <Link />
                  Copy link
                </button>
              </div>
            ))}
            {memory.manualCode && (
              <textarea
                readOnly
                aria-label="Copy invitation manually"
                value={memory.manualCode}
                onFocus={(event) => event.currentTarget.select()}
                // A press would place the caret and undo the selection: focus and select instead.
                onMouseDown={(event) => {
                  event.preventDefault();
                  event.currentTarget.focus();
                  event.currentTarget.select();
                }}
              />
            )}
          </div>
        </details>
      )}
      {!online && (
        <button type="button" onClick={change}>
          Change session
        </button>
      )}
      {unknownListeners.length > 0 && (
        <p role="alert">
          {unknownListeners.map((line) => (
            <span key={line}>{line}</span>
          ))}
        </p>
      )}
    </div>
  );
}
