// The transmit gate's worklet module text as the production build leaves it: ui/src/voice/gate.ts
// bundled and minified by Vite for the document's browser target, with the project's tsconfig.
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build, type Rollup } from 'vite';

const ROOT = fileURLToPath(new URL('../..', import.meta.url));

export async function productionGateSource(): Promise<string> {
  const result = (await build({
    configFile: false,
    root: ROOT,
    logLevel: 'warn',
    build: {
      write: false,
      target: 'chrome102',
      minify: 'esbuild',
      lib: {
        entry: resolve(ROOT, 'ui/src/voice/gate.ts'),
        formats: ['iife'],
        name: 'halvaneGate',
        fileName: () => 'gate.js',
      },
    },
  })) as Rollup.RollupOutput[] | Rollup.RollupOutput;
  const outputs = Array.isArray(result) ? result : [result];
  const chunk = outputs.flatMap((o) => o.output).find((o) => o.type === 'chunk');
  if (!chunk || chunk.type !== 'chunk') throw new Error('Vite produced no script for the gate');
  const source = (new Function(`${chunk.code}\nreturn halvaneGate;`)() as { GATE_SOURCE?: unknown })
    .GATE_SOURCE;
  if (typeof source !== 'string') throw new Error('the built gate script exports no GATE_SOURCE');
  return source;
}
