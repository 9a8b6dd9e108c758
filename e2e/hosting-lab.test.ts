// "Create private session" in the real desktop window asks the lab's real LiveKit server, over
// TLS, to judge the new session before it offers a single code.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { CHECK_MESSAGES } from '../ui/src/pilot/server-check';
import { startDesktop, type Desktop } from './support/desktop';
import { startLab, type Lab } from './support/lab';
import {
  clickButton,
  hostSession,
  lobbyOutcome,
  waitForLobby,
  type Project,
} from './support/lobby';

let lab: Lab;
let trusting: Desktop;
let stranger: Desktop;

beforeAll(async () => {
  lab = await startLab();
  // One window trusts this launch's certificate, as lab/start tells; the other is started plainly.
  [trusting, stranger] = await Promise.all([startDesktop({ env: lab.trustedBy }), startDesktop()]);
  await Promise.all([waitForLobby(trusting.page), waitForLobby(stranger.page)]);
});

afterAll(async () => {
  await Promise.all([trusting?.stop(), stranger?.stop()]);
  await lab?.stop();
});

const project = (change: Partial<Project> = {}): Project => ({
  server: lab.tlsServer,
  key: lab.key,
  secret: lab.secret,
  ...change,
});

const host = () => new URL(lab.tlsServer).host;

describe('the server judges a new session', () => {
  it('accepts the lab key and secret and offers the codes', async () => {
    await hostSession(trusting.page, project());
    const outcome = await lobbyOutcome(trusting.page);
    expect(outcome).toEqual({ bar: expect.stringContaining(`Squad A · Radio · ${host()}`) });
    expect(await trusting.page.$('::-p-text(Invite teammates)')).not.toBeNull();
    await clickButton(trusting.page, 'Change session');
    await waitForLobby(trusting.page);
  });

  it.each<[string, () => Partial<Project>, () => string]>([
    ['a key the server does not know', () => ({ key: `${lab.key}x` }), () => CHECK_MESSAGES.key],
    [
      'a secret that is not the key’s',
      () => ({ secret: `${lab.secret.slice(1)}0` }),
      () => CHECK_MESSAGES.secret,
    ],
    [
      'an address where no server listens',
      () => ({ server: lab.tlsServer.replace(/:\d+$/, ':17882') }),
      () => CHECK_MESSAGES.unreachable(host().replace(/:\d+$/, ':17882')),
    ],
  ])('refuses %s with its message and no codes', async (_, change, message) => {
    await hostSession(trusting.page, project(change()));
    expect(await lobbyOutcome(trusting.page)).toEqual({ alert: message() });
    expect(await trusting.page.$('.invite-bar')).toBeNull();
  });

  it('a window not told to trust the lab refuses its certificate', async () => {
    await hostSession(stranger.page, project());
    expect(await lobbyOutcome(stranger.page)).toEqual({
      alert: CHECK_MESSAGES.unreachable(host()),
    });
  });
});
