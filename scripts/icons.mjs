#!/usr/bin/env node
// Draws the application icons from the brand mark: icons/icon.png (512 px), icons/icon.ico,
// icons/icon.icns, and the freedesktop icon theme's sizes under icons/hicolor, the mark in the
// accent on the window's dark ground.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Resvg } from '@resvg/resvg-js';
import png2icons from 'png2icons';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const mark = readFileSync(join(root, 'ui/src/main/brand-mark.svg'), 'utf8');
const fill = /fill="([^"]+)"/.exec(mark)?.[1];
const paths = mark.match(/<path [^>]*\/>/g);
if (!fill || !paths) throw new Error('ui/src/main/brand-mark.svg lost its fill or its paths');

// 1024 canvas: a rounded dark square with a 64-unit margin, the 64 by 56 mark centred at 8x.
const scale = 8;
const [x, y] = [(1024 - 64 * scale) / 2, (1024 - 56 * scale) / 2];
const icon = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 1024">
  <rect x="64" y="64" width="896" height="896" rx="200" fill="#121315" stroke="#353638" stroke-width="8"/>
  <g fill="${fill}" transform="translate(${x} ${y}) scale(${scale})">${paths.join('')}</g>
</svg>`;

const render = (size) =>
  new Resvg(icon, { fitTo: { mode: 'width', value: size } }).render().asPng();

const large = render(1024);
const ico = png2icons.createICO(large, png2icons.BICUBIC2, 0, true, true);
const icns = png2icons.createICNS(large, png2icons.BICUBIC2, 0);
if (!ico || !icns) throw new Error('png2icons could not build the icon containers');

const out = join(root, 'icons');
mkdirSync(out, { recursive: true });
writeFileSync(join(out, 'icon.png'), render(512));
writeFileSync(join(out, 'icon.ico'), ico);
writeFileSync(join(out, 'icon.icns'), icns);

// Named like the desktop entry, so the freedesktop icon theme finds it by the entry's Icon key.
const themeName = 'local.halvane.pilot';
const theme = join(out, 'hicolor');
for (const size of [16, 22, 24, 32, 48, 64, 128, 256, 512]) {
  const apps = join(theme, `${size}x${size}`, 'apps');
  mkdirSync(apps, { recursive: true });
  writeFileSync(join(apps, `${themeName}.png`), render(size));
}
mkdirSync(join(theme, 'scalable', 'apps'), { recursive: true });
writeFileSync(join(theme, 'scalable', 'apps', `${themeName}.svg`), icon);
