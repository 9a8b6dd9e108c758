// Draws the seat portraits at build time: the Notionists style (designs under CC0 1.0) rendered
// to 128 by 128 colour JPEGs. The same avatar id always gives the same picture.
import { createAvatar } from '@dicebear/core';
import * as notionists from '@dicebear/notionists';
import { Resvg } from '@resvg/resvg-js';
import jpeg from 'jpeg-js';

export const PORTRAIT_SIZE = 128;

// Mid-tone backgrounds: the interface shows portraits in greyscale, where these stay apart from
// both the black line work and the dark window.
const BACKGROUNDS = [
  '9fb3c8',
  'c9a27e',
  'a8c3a0',
  'c79aa5',
  'b3a6cf',
  'cfb77a',
  '8fbfbf',
  'c4a890',
];

export function portraitSvg(avatarId: number): string {
  return createAvatar(notionists, {
    seed: `halvane-${avatarId}`,
    size: PORTRAIT_SIZE,
    scale: 130,
    translateY: 10,
    backgroundColor: [BACKGROUNDS[avatarId % BACKGROUNDS.length]!],
  }).toString();
}

export function portraitJpeg(avatarId: number): Buffer {
  const image = new Resvg(portraitSvg(avatarId), {
    fitTo: { mode: 'width', value: PORTRAIT_SIZE },
  }).render();
  return jpeg.encode({ data: image.pixels, width: image.width, height: image.height }, 82).data;
}

export function portraitDataUrl(avatarId: number): string {
  return `data:image/jpeg;base64,${portraitJpeg(avatarId).toString('base64')}`;
}
