// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App } from '../main/App';
import { MESSAGES } from '../session/invitation';
import { fakeHost } from '../testing/host';
import { deferred, settle } from '../testing/promises';
import { seatPasses } from '../testing/seat-passes';
import { fakeSessions } from '../testing/sessions';
import { CHECK_MESSAGES } from './server-check';
import { INVITE_ORDER } from './Lobby';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const SECRET = ' 0123456789abcdef0123456789abcdef';
const ACCEPTED = { status: 200, body: 'success' };
const CHECK_CREDENTIALS = 'Check the project API key and secret.';
const checks: { url: string; authorization: string | null }[] = [];
// One set of passes for the whole file: passes made a second apart carry different expiries.
const PASSES = seatPasses();
/** The key field of an encrypted code: 32 bytes in unpadded base64url. */
const KEY_PATTERN = '[A-Za-z0-9_-]{42}[AEIMQUYcgkosw048]';
const INVITE_LABELS = [
  'Squad A · Player 2',
  'Squad A · Player 3',
  'Squad A · Player 4',
  'Squad B · Radio',
  'Squad B · Player 2',
  'Squad B · Player 3',
  'Squad B · Player 4',
];

/** The LiveKit server's answer to the lobby's check of a new session's pass. */
type ServerAnswer = { status: number; body: string } | 'unreachable';

function renderDesktop(answers: Record<string, unknown> = {}, server: ServerAnswer = ACCEPTED) {
  const host = fakeHost({ local_lab: false, diagnostic: false, invites: PASSES, ...answers });
  checks.length = 0;
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: URL, init: RequestInit) => {
      checks.push({
        url: String(url),
        authorization: new Headers(init.headers).get('Authorization'),
      });
      if (server === 'unreachable') throw new TypeError('Failed to fetch');
      return new Response(server.body, { status: server.status });
    }),
  );
  const sessions = fakeSessions();
  const view = render(<App host={host.host} createSession={sessions.factory} />);
  return { host, sessions, ...view };
}

/** The host's copy_secret, answering as the host does, with the texts it was handed. */
function hostClipboard(write: (text: string) => Promise<unknown>) {
  const copy = vi.fn(write);
  return {
    copy,
    answers: {
      copy_secret: async ({ text }: Record<string, unknown>) => {
        await copy(text as string);
        return null;
      },
    },
  };
}

const field = (name: string) => document.querySelector(`[name="${name}"]`) as HTMLInputElement;

function fillHostForm(url: string, key = '  APIkey  ') {
  fireEvent.click(screen.getByRole('button', { name: 'Host session' }));
  fireEvent.input(field('url'), { target: { value: url } });
  fireEvent.input(field('key'), { target: { value: key } });
  fireEvent.input(field('secret'), { target: { value: SECRET } });
  fireEvent.submit(field('url').form!);
}

async function hostSession(answers: Record<string, unknown> = {}) {
  const window = renderDesktop(answers);
  await screen.findByText('Derevu Vudev');
  fillHostForm('wss://Example.LiveKit.cloud/');
  await screen.findByText('Invite teammates');
  return window;
}

function pasteCode(code: string) {
  fireEvent.input(field('invite'), { target: { value: code } });
  fireEvent.submit(field('invite').form!);
}

describe('lobby shell', () => {
  // First: it waits for the self-test module, which later cases then find loaded.
  it('asks the self-test whether to run, once', async () => {
    const { host } = renderDesktop();
    await waitFor(() => expect(host.argsOf('diagnostic')).toEqual([{ message: 'start' }]));
  });

  it('shows only the header until local_lab answers, then the lobby', async () => {
    const answer = deferred<boolean>();
    const { container } = renderDesktop({ local_lab: () => answer.promise });
    const shell = container.querySelector('.shell.Console')!;
    expect(within(shell as HTMLElement).getByText('Halvane')).toBeTruthy();
    expect(shell.querySelector('header code')?.textContent).toBe('PRIVATE PILOT');
    expect(shell.querySelector('.brand img')?.getAttribute('alt')).toBe('');
    expect(container.querySelector('.lobby')).toBeNull();
    expect(container.querySelector('.join')).toBeNull();
    answer.resolve(false);
    await screen.findByText('Derevu Vudev');
    expect(container.querySelector('.lobby .lobbyIntro')).toBeTruthy();
    expect(container.querySelector('.join')).toBeNull();
  });
});

describe('hosting', () => {
  it('creates the session: seat 0 with the server host, seven codes in order, secret gone', async () => {
    const { host, container } = await hostSession();
    expect(host.argsOf('invites')).toEqual([{ key: 'APIkey', secret: SECRET }]);
    // The server judged the host's own squad pass first.
    expect(checks).toEqual([
      {
        url: 'https://example.livekit.cloud/rtc/validate',
        authorization: `Bearer ${PASSES[0]!.split('~')[0]}`,
      },
    ]);
    expect(container.querySelector('.invite-bar')?.textContent).toContain(
      'Squad A · Radio · example.livekit.cloud',
    );
    const passes = container.querySelector('.passes')!;
    expect(
      [...passes.querySelectorAll('.pass button:first-child')].map((b) => b.textContent),
    ).toEqual(INVITE_LABELS);
    expect(
      within(passes as HTMLElement).getAllByRole('button', { name: /^Copy link/ }),
    ).toHaveLength(7);
    expect(document.querySelector('input[type="password"]')).toBeNull();
    expect(container.querySelector('.join')).toBeTruthy();
  });

  it("makes an encrypted session: one fresh key in every code and in the host's access", async () => {
    const keys: string[] = [];
    for (const _ of [0, 1]) {
      const clipboard = hostClipboard(async () => undefined);
      const { sessions } = await hostSession(clipboard.answers);
      for (const label of INVITE_LABELS) {
        fireEvent.click(screen.getByRole('button', { name: label }));
      }
      await waitFor(() => expect(clipboard.copy).toHaveBeenCalledTimes(7));
      const codes = clipboard.copy.mock.calls.map(([code]) => code);
      const key = codes[0].split('~')[2];
      codes.forEach((code, n) =>
        expect(code).toBe(`HL2~wss://example.livekit.cloud~${key}~${PASSES[INVITE_ORDER[n]]}`),
      );
      expect(key).toMatch(new RegExp(`^${KEY_PATTERN}$`));
      fireEvent.input(screen.getByLabelText('Display name'), { target: { value: 'Mara' } });
      fireEvent.click(screen.getByRole('button', { name: 'Join with mic' }));
      await waitFor(() => expect(sessions.made).toHaveLength(1));
      expect(Buffer.from(sessions.last().access!.key!).toString('base64url')).toBe(key);
      keys.push(key);
      cleanup();
    }
    expect(keys[0]).not.toBe(keys[1]);
  });

  it('marks the session bar of an encrypted session and says why in the host form', async () => {
    const { container } = renderDesktop();
    await screen.findByText('Derevu Vudev');
    fireEvent.click(screen.getByRole('button', { name: 'Host session' }));
    expect(container.querySelector('form small')?.textContent).toContain(
      'the provider cannot hear the session',
    );
    fillHostForm('wss://example.livekit.cloud');
    await screen.findByText('Invite teammates');
    const mark = container.querySelector('.invite-bar .encrypted')!;
    expect(mark.textContent).toBe('End-to-end encrypted');
    expect(mark.querySelector('.lucide-lock')).toBeTruthy();
  });

  it('names the earliest expiry among the passes in local time', async () => {
    const now = Math.floor(Date.now() / 1000);
    const exp = now + 3600;
    // The radio pass, neither the first nor the last, runs out first.
    renderDesktop({ invites: seatPasses([now + 7200, exp, now + 5400]) });
    await screen.findByText('Derevu Vudev');
    fillHostForm('wss://example.livekit.cloud');
    await screen.findByText('Invite teammates');
    const until = new Date(exp * 1000).toLocaleTimeString([], {
      hour: '2-digit',
      minute: '2-digit',
    });
    expect(document.querySelector('.passes p')?.textContent).toBe(
      `Send one code privately to each person. Reusable until ${until}. A shared seat can displace its first player.`,
    );
  });

  const HOST = 'example.livekit.cloud';
  const SERVER = `wss://${HOST}`;
  const refused = (body: string): ServerAnswer => ({ status: 401, body });
  const signingRefused = { invites: () => Promise.reject(CHECK_CREDENTIALS) };
  const EIGHT_PASSES = 'The desktop host answered invites without eight seat passes.';
  const wrongSecret = 'invalid token: x, error: go-jose/go-jose: error in cryptographic primitive';
  const late = 'invalid token: x, error: go-jose/go-jose/jwt: validation failed, token is expired';
  const unknownKey = refused('invalid API key: APIkey');
  const notFound = { status: 404, body: '' };
  it.each<[string, string, Record<string, unknown>, ServerAnswer, string, number]>([
    ['an insecure address', `ws://${HOST}`, {}, ACCEPTED, MESSAGES.address, 0],
    ['a refused signing', SERVER, signingRefused, ACCEPTED, CHECK_CREDENTIALS, 1],
    ['seven passes', SERVER, { invites: PASSES.slice(1) }, ACCEPTED, EIGHT_PASSES, 1],
    ['an unknown key', SERVER, {}, unknownKey, CHECK_MESSAGES.key, 1],
    ['a wrong secret', SERVER, {}, refused(wrongSecret), CHECK_MESSAGES.secret, 1],
    ['a clock the server disputes', SERVER, {}, refused(late), CHECK_MESSAGES.clock, 1],
    ['another refusal', SERVER, {}, refused('permissions denied'), CHECK_MESSAGES.refused, 1],
    ['no LiveKit server', SERVER, {}, notFound, CHECK_MESSAGES.notLiveKit(HOST), 1],
    ['an unreachable server', SERVER, {}, 'unreachable', CHECK_MESSAGES.unreachable(HOST), 1],
  ])(
    '%s shows its message, offers no code and empties the secret',
    async (_, url, answers, server, message, asked) => {
      const { host } = renderDesktop(answers, server);
      await screen.findByText('Derevu Vudev');
      fillHostForm(url);
      expect((await screen.findByRole('alert')).textContent).toBe(message);
      expect(host.argsOf('invites')).toHaveLength(asked);
      expect(screen.queryByText('Invite teammates')).toBeNull();
      expect(document.querySelector('.invite-bar')).toBeNull();
      expect(field('secret').value).toBe('');
      expect(field('url').value).toBe(url);
      expect(field('key').value).toBe('  APIkey  ');
    },
  );
});

describe('the one outside server the window may reach', () => {
  const SERVER = 'wss://example.livekit.cloud';
  const servers = (host: ReturnType<typeof fakeHost>) =>
    host.argsOf('invitation_server').map(({ url }) => url);

  it('is named to the host before the check, and none again when the check fails', async () => {
    const { host } = renderDesktop({}, { status: 401, body: 'invalid API key: APIkey' });
    await screen.findByText('Derevu Vudev');
    fillHostForm(SERVER);
    await screen.findByRole('alert');
    const asked = host.calls.map(({ name }) => name);
    expect(asked.filter((n) => n !== 'diagnostic' && n !== 'take_invitation')).toEqual([
      'local_lab',
      'invites',
      'invitation_server',
      'invitation_server',
    ]);
    expect(checks).toHaveLength(1);
    expect(servers(host)).toEqual([SERVER, '']);
  });

  it("is the invitation's at every join and none after Change session", async () => {
    const { host, sessions } = await hostSession();
    expect(servers(host)).toEqual([SERVER]);
    fireEvent.input(screen.getByLabelText('Display name'), { target: { value: 'Mara' } });
    fireEvent.click(screen.getByRole('button', { name: 'Join with mic' }));
    await waitFor(() => expect(servers(host)).toEqual([SERVER, SERVER]));
    sessions.last().connection.resolve();
    fireEvent.click(await screen.findByRole('button', { name: 'Leave' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Change session' }));
    await waitFor(() => expect(servers(host)).toEqual([SERVER, SERVER, '']));
  });
});

describe('joining with a code', () => {
  it('a code accepted while the host still signs keeps its seat when the signing ends', async () => {
    const signing = deferred<string[]>();
    const { container } = renderDesktop({ invites: () => signing.promise });
    await screen.findByText('Derevu Vudev');
    fillHostForm('wss://example.livekit.cloud');
    fireEvent.click(screen.getByRole('button', { name: 'Join session' }));
    pasteCode(`HL1~wss://example.livekit.cloud~${PASSES[5]}`);
    await waitFor(() => expect(container.querySelector('.invite-bar')).toBeTruthy());
    signing.resolve(PASSES);
    await settle();
    expect(container.querySelector('.invite-bar strong')?.textContent).toBe('Squad B · Player 2');
    expect(screen.queryByText('Invite teammates')).toBeNull();
  });

  it('a pasted player code reaches the console without the invite panel', async () => {
    const { container } = renderDesktop();
    await screen.findByText('Derevu Vudev');
    pasteCode(`  HL1~wss://example.livekit.cloud:7880~${seatPasses()[5]}\n`);
    await waitFor(() => expect(container.querySelector('.invite-bar')).toBeTruthy());
    expect(container.querySelector('.invite-bar')?.textContent).toContain(
      'Squad B · Player 2 · example.livekit.cloud:7880',
    );
    expect(screen.queryByText('Invite teammates')).toBeNull();
    // A plain code's voice is not encrypted, and the bar does not claim it is.
    expect(container.querySelector('.invite-bar .encrypted')).toBeNull();
  });

  it('a damaged code shows the parser message and keeps the text', async () => {
    renderDesktop();
    await screen.findByText('Derevu Vudev');
    const damaged = `HL1~wss://example.livekit.cloud~${seatPasses()[2].replace('.', '=')}`;
    pasteCode(damaged);
    expect((await screen.findByRole('alert')).textContent).toBe(MESSAGES.invalid);
    expect(field('invite').value).toBe(damaged);
  });

  it('switching tabs clears the message', async () => {
    renderDesktop();
    await screen.findByText('Derevu Vudev');
    pasteCode('HL0~nothing');
    await screen.findByRole('alert');
    fireEvent.click(screen.getByRole('button', { name: 'Host session' }));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByRole('button', { name: 'Host session' }).getAttribute('aria-pressed')).toBe(
      'true',
    );
  });
});

describe('session bar', () => {
  it('keeps the check mark of a copied seat and offers a refused one by hand', async () => {
    let copies = 0;
    const clipboard = hostClipboard(async () => {
      if (copies++ === 1) throw 'The clipboard takes a copy only while Halvane has the focus.';
    });
    await hostSession(clipboard.answers);
    const patterns = PASSES.map((pass) => `HL2~wss://example.livekit.cloud~${KEY_PATTERN}~${pass}`);
    const button = (label: string) => screen.getByRole('button', { name: label });

    fireEvent.click(button('Squad A · Player 3'));
    await waitFor(() =>
      expect(button('Squad A · Player 3').querySelector('.lucide-check')).toBeTruthy(),
    );
    fireEvent.click(button('Squad B · Player 2'));
    const manual = (await screen.findByLabelText(
      'Copy invitation manually',
    )) as HTMLTextAreaElement;
    const written = clipboard.copy.mock.calls.map(([code]) => code);
    written.forEach((code, n) => expect(code).toMatch(new RegExp(`^${patterns[[3, 5][n]]}$`)));
    expect(manual.value).toBe(written[1]);
    expect(button('Squad A · Player 3').querySelector('.lucide-check')).toBeTruthy();
    expect(button('Squad B · Player 2').querySelector('.lucide-copy')).toBeTruthy();
    fireEvent.focus(manual);
    expect([manual.selectionStart, manual.selectionEnd]).toEqual([0, written[1].length]);
  });

  it('a copy that completes after Change session marks no seat of the next session', async () => {
    const written = deferred();
    await hostSession(hostClipboard(() => written.promise).answers);
    fireEvent.click(screen.getByRole('button', { name: 'Squad A · Player 3' }));
    fireEvent.click(screen.getByRole('button', { name: 'Change session' }));
    written.resolve();
    await settle();
    fillHostForm('wss://example.livekit.cloud');
    await screen.findByText('Invite teammates');
    expect(document.querySelector('.passes .lucide-check')).toBeNull();
  });

  it('hides Change session while joining; changing returns to the lobby on the last tab', async () => {
    const { sessions, container } = await hostSession();
    fireEvent.input(screen.getByLabelText('Display name'), { target: { value: 'Mara' } });
    fireEvent.click(screen.getByRole('button', { name: 'Join with mic' }));
    await screen.findByRole('button', { name: 'Cancel' });
    expect(screen.queryByRole('button', { name: 'Change session' })).toBeNull();
    sessions.last().connection.resolve();
    await screen.findByRole('button', { name: 'Leave' });
    expect(screen.queryByRole('button', { name: 'Change session' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Leave' }));

    fireEvent.click(await screen.findByRole('button', { name: 'Change session' }));
    await screen.findByText('Derevu Vudev');
    expect(container.querySelector('.join')).toBeNull();
    expect(screen.getByRole('button', { name: 'Host session' }).getAttribute('aria-pressed')).toBe(
      'true',
    );
    expect(field('url').value).toBe('');
    fireEvent.click(screen.getByRole('button', { name: 'Join session' }));
    pasteCode(`HL1~wss://example.livekit.cloud~${seatPasses()[0]}`);
    await waitFor(() => expect(container.querySelector('.invite-bar')).toBeTruthy());
    expect(screen.queryByText('Invite teammates')).toBeNull();
  });
});

describe('invitations a launch brings', () => {
  /** take_invitation hands out the queued texts one by one, then null. */
  function bringing(...codes: string[]) {
    const queue = [...codes];
    return {
      take_invitation: () => queue.shift() ?? null,
      bring: (code: string) => queue.push(code),
    };
  }
  const codeOf = (seat: number) => `HL1~wss://example.livekit.cloud~${PASSES[seat]}`;

  it('the launch invitation is reviewed in the lobby as a paste would be, and nothing joins', async () => {
    const { container, sessions } = renderDesktop(bringing(codeOf(5)));
    await waitFor(() =>
      expect(container.querySelector('.invite-bar strong')?.textContent).toBe('Squad B · Player 2'),
    );
    expect(screen.getByRole('button', { name: 'Join with mic' })).toBeTruthy();
    expect(sessions.made).toHaveLength(0);
  });

  it('a bad invitation shows the parser message with the text in the field', async () => {
    renderDesktop(bringing('HL2~wss://example.livekit.cloud~short'));
    expect((await screen.findByRole('alert')).textContent).toBe(MESSAGES.incomplete);
    expect(field('invite').value).toBe('HL2~wss://example.livekit.cloud~short');
    expect(screen.getByRole('button', { name: 'Join session' }).getAttribute('aria-pressed')).toBe(
      'true',
    );
  });

  it('an offline host window takes a brought invitation in place of its own session', async () => {
    const brought = bringing();
    const { host, container } = renderDesktop(brought);
    await screen.findByText('Derevu Vudev');
    fillHostForm('wss://example.livekit.cloud');
    await screen.findByText('Invite teammates');
    brought.bring(codeOf(6));
    host.emit('invitation', null);
    await waitFor(() =>
      expect(container.querySelector('.invite-bar strong')?.textContent).toBe('Squad B · Player 3'),
    );
    expect(screen.queryByText('Invite teammates')).toBeNull();
  });

  it('a live window asks first: Stay keeps the session, leaving reviews the new invitation', async () => {
    const brought = bringing(codeOf(2));
    const { host, sessions, container } = renderDesktop(brought);
    fireEvent.input(await screen.findByLabelText('Display name'), { target: { value: 'Mara' } });
    fireEvent.click(screen.getByRole('button', { name: 'Join with mic' }));
    sessions.last().connection.resolve();
    await screen.findByRole('button', { name: 'Leave' });

    brought.bring(codeOf(7));
    host.emit('invitation', null);
    const question = await screen.findByRole('alertdialog');
    expect(question.textContent).toContain('Leave this session and review the new invitation?');
    fireEvent.click(within(question).getByRole('button', { name: 'Stay' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(screen.getByRole('button', { name: 'Leave' })).toBeTruthy();
    expect(container.querySelector('.invite-bar strong')?.textContent).toBe('Squad A · Player 2');

    brought.bring(codeOf(7));
    host.emit('invitation', null);
    fireEvent.click(
      within(await screen.findByRole('alertdialog')).getByRole('button', {
        name: 'Leave and review',
      }),
    );
    await waitFor(() =>
      expect(container.querySelector('.invite-bar strong')?.textContent).toBe('Squad B · Player 4'),
    );
    expect(sessions.last().closed).toBe(1);
    expect(screen.getByRole('button', { name: 'Join with mic' })).toBeTruthy();
    expect(sessions.made).toHaveLength(1);
  });

  it("Copy link writes the seat's code as a halvane: link, the way the code is written", async () => {
    const { host } = await hostSession();
    fireEvent.click(screen.getByRole('button', { name: 'Copy link for Squad B · Radio' }));
    fireEvent.click(screen.getByRole('button', { name: 'Squad B · Radio' }));
    await waitFor(() => expect(host.argsOf('copy_secret')).toHaveLength(2));
    const [link, code] = host.argsOf('copy_secret').map(({ text }) => text);
    expect(code).toMatch(/^HL2~/);
    expect(link).toBe(`halvane:${code}`);
  });
});

describe('console by invitation', () => {
  it('joins with the typed name and the chosen seat, and goes Live', async () => {
    const { sessions, container } = await hostSession();
    expect(container.querySelector('.join .devices')).toBeTruthy();
    fireEvent.input(screen.getByLabelText('Display name'), { target: { value: '  Mara  ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Join with mic' }));
    expect(container.querySelector('.join .devices')).toBeNull();
    const session = sessions.last();
    expect(session).toMatchObject({ id: 0, nickname: 'Mara' });
    expect(session.access?.url).toBe('wss://example.livekit.cloud');
    session.connection.resolve();
    await waitFor(() =>
      expect(container.querySelector('.join span')?.textContent).toBe('Desktop · Live'),
    );
  });

  it('shows the device picker closed again after a join is cancelled', async () => {
    const { container } = await hostSession();
    const picker = () => container.querySelector('.join details.devices') as HTMLDetailsElement;
    picker().open = true;
    fireEvent.input(screen.getByLabelText('Display name'), { target: { value: 'Mara' } });
    fireEvent.click(screen.getByRole('button', { name: 'Join with mic' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Cancel' }));
    await screen.findByRole('button', { name: 'Join with mic' });
    expect(picker().open).toBe(false);
  });

  it('refuses to join without a display name', async () => {
    const { sessions } = await hostSession();
    fireEvent.click(screen.getByRole('button', { name: 'Join with mic' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Enter a display name first.');
    expect(sessions.made).toEqual([]);
  });
});

describe('listeners on no seat', () => {
  const QUIET = { speakers: [[], [], []], sending: -1 } as const;

  it('are named in the session bar by room for as long as they stay, and the bar clears after', async () => {
    const { sessions, container } = renderDesktop();
    await screen.findByText('Derevu Vudev');
    pasteCode(`HL1~wss://example.livekit.cloud~${PASSES[5]}`);
    fireEvent.input(await screen.findByLabelText('Display name'), { target: { value: 'Mara' } });
    fireEvent.click(screen.getByRole('button', { name: 'Join with mic' }));
    const session = sessions.last();
    session.connection.resolve();
    await screen.findByRole('button', { name: 'Leave' });
    const warning = () =>
      [...container.querySelectorAll('.invite-bar [role="alert"] span')].map((s) => s.textContent);

    session.update({ ...QUIET, members: [[5, 6], [], [5]], unseated: [1, 0, 2] });
    await waitFor(() =>
      expect(warning()).toEqual([
        '1 unknown listener on Squad B',
        '2 unknown listeners on All Players',
      ]),
    );

    session.update({ ...QUIET, members: [[5, 6], [], [5]], unseated: [0, 0, 1] });
    await waitFor(() => expect(warning()).toEqual(['1 unknown listener on All Players']));
    session.update({ ...QUIET, members: [[5, 6], [], [5]], unseated: [0, 0, 0] });
    await waitFor(() => expect(container.querySelector('.invite-bar [role="alert"]')).toBeNull());
  });
});
