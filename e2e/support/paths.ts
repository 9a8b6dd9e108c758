import { fileURLToPath } from 'node:url';
import { resolve } from 'node:path';

export const ROOT = resolve(fileURLToPath(new URL('.', import.meta.url)), '../..');
export const BUILD = resolve(ROOT, 'build');
export const UI_DOCUMENT = resolve(ROOT, 'ui/dist/index.html');
