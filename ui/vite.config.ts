import { defineConfig } from 'vite';
import { viteSingleFile } from 'vite-plugin-singlefile';
import { contentPolicyPlugin } from './build/content-policy-plugin';
import { inertLiveKit } from './build/inert-livekit-plugin';
import { inertSuppressor } from './build/inert-suppressor-plugin';
import { portraits } from './build/portraits-plugin';

// One self-contained document: the desktop host embeds it and the lab serves it as is.
export default defineConfig({
  root: 'ui',
  base: './',
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: {
    target: 'chrome102',
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: Number.MAX_SAFE_INTEGER,
    cssCodeSplit: false,
    reportCompressedSize: false,
  },
  plugins: [
    portraits(),
    inertLiveKit(),
    inertSuppressor(),
    viteSingleFile(),
    contentPolicyPlugin(),
  ],
});
