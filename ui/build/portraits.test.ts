import jpeg from 'jpeg-js';
import { describe, expect, it } from 'vitest';
import { portrait } from '../src/people';
import { AVATAR_IDS } from '../src/session/seats';
import { portraitJpeg } from './draw-portraits';

describe('seat portraits', () => {
  it('are 128px colour JPEGs, one distinct picture per seat, the same at every build', () => {
    const pictures = AVATAR_IDS.map(portraitJpeg);
    expect(new Set(pictures.map((p) => p.toString('base64'))).size).toBe(8);
    expect(portraitJpeg(AVATAR_IDS[0]).equals(pictures[0]!)).toBe(true);
    for (const picture of pictures) {
      const { width, height, data } = jpeg.decode(picture);
      expect([width, height]).toEqual([128, 128]);
      let colourful = 0;
      for (let i = 0; i < data.length; i += 4) {
        const [r, g, b] = [data[i]!, data[i + 1]!, data[i + 2]!];
        if (Math.max(r, g, b) - Math.min(r, g, b) > 30) colourful++;
      }
      expect(colourful).toBeGreaterThan(1000);
    }
  });

  it('are carried as data URLs by seat, and an unknown seat is refused', () => {
    expect(portrait(7)).toBe(
      `data:image/jpeg;base64,${portraitJpeg(AVATAR_IDS[7]).toString('base64')}`,
    );
    expect(() => portrait(8)).toThrow('No portrait for seat 8');
  });
});
