// The worklet module text, run in a bare script context with the worklet scope's three names.
import { createContext, runInContext } from 'node:vm';
import { describe, expect, it } from 'vitest';
import { productionGateSource } from '../../build/production-gate';
import { GATE_SOURCE } from './gate';

interface Processor {
  port: { onmessage: ((event: { data: unknown }) => void) | null };
  process(inputs: Float32Array[][], outputs: Float32Array[][]): boolean;
}

function load(source: string) {
  const posted: unknown[] = [];
  class AudioWorkletProcessor {
    port = { onmessage: null, postMessage: (message: unknown) => posted.push(message) };
  }
  const registered = new Map<string, new () => Processor>();
  const scope = createContext({
    AudioWorkletProcessor,
    registerProcessor: (name: string, processor: new () => Processor) =>
      registered.set(name, processor),
    currentTime: 0,
  });
  runInContext(source, scope);
  expect([...registered.keys()]).toEqual(['halvane-gate']);
  const Gate = registered.get('halvane-gate')!;
  const gate = new Gate();
  const outputs = [0, 1, 2].map(() => [new Float32Array(128).fill(Number.NaN)]);
  return {
    posted,
    outputs,
    send(data: unknown) {
      gate.port.onmessage?.({ data });
    },
    at(seconds: number) {
      scope.currentTime = seconds;
    },
    /** Runs one block; gives process()'s answer and the peak of each output. */
    block(inputs: Float32Array[][]) {
      const alive = gate.process(inputs, outputs);
      return { alive, peaks: outputs.map(([o]) => Math.max(...o.map(Math.abs))) };
    },
  };
}

const tone = new Float32Array(128).map((_, i) => 0.2 * Math.sin((2 * Math.PI * 600 * i) / 48000));
const peak = Math.max(...tone.map(Math.abs));

describe.each([
  ['as the tests import it', async () => GATE_SOURCE],
  ['from the minified production build', productionGateSource],
])('the gate module %s', (_, source) => {
  it('routes the input to the output of the route and keeps the others silent', async () => {
    const gate = load(await source());
    gate.send({ route: 2 });
    expect(gate.block([[tone]])).toEqual({ alive: true, peaks: [0, 0, peak] });
    gate.send({ route: 0 });
    expect(gate.block([[tone]])).toEqual({ alive: true, peaks: [peak, 0, 0] });
    expect(gate.outputs[0][0]).toEqual(tone);
    expect(gate.posted).toEqual([2, 0]);
  });

  it('takes an input without channels, or no input at all, as silence', async () => {
    const gate = load(await source());
    gate.send({ route: 1 });
    expect(gate.block([[tone]]).peaks).toEqual([0, peak, 0]);
    expect(gate.block([[]])).toEqual({ alive: true, peaks: [0, 0, 0] });
    expect(gate.block([[tone]]).peaks).toEqual([0, peak, 0]);
    expect(gate.block([])).toEqual({ alive: true, peaks: [0, 0, 0] });
    expect(gate.posted).toEqual([1, -1, 1, -1]);
  });

  it('reads the clock of the worklet scope and stays alive after its time-out', async () => {
    const gate = load(await source());
    gate.at(10);
    gate.send({ route: 1 });
    gate.at(69.99);
    gate.send({ route: 1 });
    expect(gate.block([[tone]]).peaks).toEqual([0, peak, 0]);
    gate.at(70);
    expect(gate.block([[tone]])).toEqual({ alive: true, peaks: [0, 0, 0] });
    gate.send({ route: 1 });
    expect(gate.block([[tone]])).toEqual({ alive: true, peaks: [0, 0, 0] });
    expect(gate.posted).toEqual([1, 'expired', -1]);
  });

  it('takes a message without a route as -1', async () => {
    const gate = load(await source());
    gate.send({ route: 2 });
    gate.block([[tone]]);
    for (const data of [null, 'route', {}]) {
      gate.send(data);
      expect(gate.block([[tone]]).peaks).toEqual([0, 0, 0]);
    }
    expect(gate.posted).toEqual([2, -1]);
  });
});
