// Vite plugin: the module "virtual:halvane-portraits" exports the eight seat portraits, in seat
// order, as JPEG data URLs drawn when the interface is built.
import type { Plugin } from 'vite';
import { AVATAR_IDS } from '../src/session/seats';
import { portraitDataUrl } from './draw-portraits';

const MODULE = 'virtual:halvane-portraits';
const RESOLVED = `\0${MODULE}`;

export function portraits(): Plugin {
  return {
    name: 'halvane-portraits',
    resolveId: (source) => (source === MODULE ? RESOLVED : null),
    load(id) {
      if (id !== RESOLVED) return null;
      return `export default ${JSON.stringify(AVATAR_IDS.map(portraitDataUrl))};`;
    },
  };
}
