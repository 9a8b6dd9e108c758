// The Debian package as a player gets it: made by CPack from the built tree, unpacked into a
// scratch root, its desktop files checked by the freedesktop validators, and its halvane started
// from the unpacked path. scripts/package makes the same package with setup and build first.
import { execFile } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDesktop } from './support/desktop';
import { BUILD } from './support/paths';

const run = promisify(execFile);
const output = async (command: string, ...args: string[]) =>
  (await run(command, args, { encoding: 'utf8' })).stdout;

const APP_ID = 'local.halvane.pilot';
const QT = './usr/lib/halvane/qt/';
const ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512];

let scratch: string;
let deb: string;
let root: string;

beforeAll(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'halvane-package-'));
  await run('cpack', ['--config', join(BUILD, 'CPackConfig.cmake'), '-B', scratch]);
  const debs = readdirSync(scratch).filter((name) => name.endsWith('.deb'));
  expect(debs).toEqual([expect.stringMatching(/^halvane_0\.1\.0_\w+\.deb$/)]);
  deb = join(scratch, debs[0]!);
  root = join(scratch, 'root');
  await run('dpkg-deb', ['-x', deb, root]);
});

afterAll(() => rmSync(scratch, { recursive: true, force: true }));

const desktopEntry = () =>
  readFileSync(join(root, `usr/share/applications/${APP_ID}.desktop`), 'utf8');
const entryKey = (key: string) => new RegExp(`^${key}=(.*)$`, 'm').exec(desktopEntry())?.[1];

describe('the Debian package', () => {
  it('holds the executable, its Qt runtime, desktop entry, metainfo and icons, and nothing else', async () => {
    const files = await listing();
    expect(files.filter((file) => !file.startsWith(QT)).sort()).toEqual(
      [
        './usr/bin/halvane',
        './usr/share/doc/halvane/LGPL-3.0.txt',
        `./usr/share/applications/${APP_ID}.desktop`,
        `./usr/share/metainfo/${APP_ID}.metainfo.xml`,
        `./usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg`,
        ...ICON_SIZES.map((n) => `./usr/share/icons/hicolor/${n}x${n}/apps/${APP_ID}.png`),
      ].sort(),
    );
    const runtime = files.filter((file) => file.startsWith(QT)).map((f) => f.slice(QT.length));
    expect(runtime).toEqual(
      expect.arrayContaining([
        'lib/libQt6WebEngineCore.so.6',
        'lib/libQt6XcbQpa.so.6',
        'libexec/QtWebEngineProcess',
        'plugins/platforms/libqxcb.so',
        'resources/qtwebengine_resources.pak',
      ]),
    );
    // The interface speaks English: one locale of the engine's, none of Qt's own translations.
    expect(runtime.filter((file) => file.startsWith('translations/'))).toEqual([
      'translations/qtwebengine_locales/en-US.pak',
    ]);
  });

  it('has a desktop entry and metainfo that pass the freedesktop validators', async () => {
    await run('desktop-file-validate', [join(root, `usr/share/applications/${APP_ID}.desktop`)]);
    await run('appstreamcli', [
      'validate',
      join(root, `usr/share/metainfo/${APP_ID}.metainfo.xml`),
    ]);
  });

  it('names the packaged executable, the packaged icon and the categories of a chat program', () => {
    // The desktop hands a halvane: link to the executable as its one argument.
    expect(entryKey('Exec')).toBe('halvane %u');
    expect(entryKey('MimeType')).toBe('x-scheme-handler/halvane;');
    expect(entryKey('Icon')).toBe(APP_ID);
    expect(entryKey('Categories')?.split(';')).toEqual(expect.arrayContaining(['Network', 'Chat']));
  });

  it('registers Halvane as the handler of halvane: links once the desktop indexes its entries', async () => {
    const applications = join(root, 'usr/share/applications');
    await run('update-desktop-database', [applications]);
    const handler = await run('xdg-mime', ['query', 'default', 'x-scheme-handler/halvane'], {
      encoding: 'utf8',
      env: {
        ...process.env,
        XDG_DATA_HOME: join(scratch, 'none'),
        XDG_DATA_DIRS: join(root, 'usr/share'),
      },
    });
    expect(handler.stdout.trim()).toBe(`${APP_ID}.desktop`);
  });

  it('depends on system libraries only, those its Qt runtime links among them, and on no Qt', async () => {
    const depends = (await output('dpkg-deb', '-f', deb, 'Depends'))
      .split(',')
      .map((item) => item.trim().split(' ')[0]!);
    expect(depends).toEqual(expect.arrayContaining(['libnss3', 'libxcb-cursor0', 'libasound2']));
    expect(depends.filter((name) => name.includes('qt'))).toEqual([]);
    for (const name of depends) {
      expect({ name, section: await output('dpkg-query', '-W', '-f', '${Section}', name) }).toEqual(
        { name, section: 'libs' },
      );
    }
  });

  it('opens the window on its own runtime when started from its installed path', async () => {
    const desktop = await startDesktop({
      executable: join(root, 'usr/bin/halvane'),
      runtime: 'current',
    });
    try {
      const library = readFileSync(`/proc/${desktop.pid}/maps`, 'utf8').match(
        /\S*\/libQt6WebEngineCore\.so\.6$/m,
      )?.[0];
      expect(library).toBe(join(root, QT, 'lib/libQt6WebEngineCore.so.6'));
      expect(desktop.page.url()).toBe('halvane://app/index.html');
      expect(await desktop.page.title()).toBe('Halvane · Derevu Vudev');
      await desktop.page.waitForSelector('.lobby .entry');
    } finally {
      await desktop.stop();
    }
  });
});

async function listing(): Promise<string[]> {
  const lines = await output('dpkg-deb', '--contents', deb);
  // Regular files only: "-rwxr-xr-x root/root 481216 2026-12-19 06:52 ./usr/bin/halvane".
  return lines
    .split('\n')
    .filter((line) => line.startsWith('-'))
    .map((line) => line.split(/\s+/).at(-1)!);
}
