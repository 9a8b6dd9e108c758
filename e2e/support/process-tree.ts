// The processes below a process, from /proc: pinning them to cores, finding a window's renderer
// and reading its memory.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';

/** The process and every process below it. */
export function processTree(pid: number): number[] {
  const below: number[] = [];
  let tasks: string[] = [];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return [];
  }
  for (const tid of tasks) {
    try {
      const children = readFileSync(`/proc/${pid}/task/${tid}/children`, 'utf8');
      for (const child of children.split(' ').filter(Boolean))
        below.push(...processTree(Number(child)));
    } catch {
      // The thread ended meanwhile.
    }
  }
  return [pid, ...below];
}

/** Pins every thread of the process and of every process below it to `cores`, a taskset list. */
export function pinTree(pid: number, cores: string): void {
  for (const member of processTree(pid)) {
    try {
      execFileSync('taskset', ['-a', '-p', '-c', cores, String(member)], { stdio: 'ignore' });
    } catch {
      // The process ended meanwhile.
    }
  }
}

/**
 * Whether the process is a renderer: it has a renderer's compositor thread (forked by the engine's
 * zygote, a renderer keeps the zygote's command line).
 */
export function isRenderer(pid: number): boolean {
  try {
    return readdirSync(`/proc/${pid}/task`).some(
      (tid) => readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim() === 'Compositor',
    );
  } catch {
    return false;
  }
}

/** A window's renderer: the one renderer below the host. */
export function rendererOf(host: number): number {
  const found = processTree(host).filter(isRenderer);
  if (found.length !== 1) throw new Error(`window ${host} has ${found.length} renderers`);
  return found[0]!;
}

/** Pss and its anonymous part, in kB, of a process; the process's share of pages it shares. */
export function pssKb(pid: number): { pss: number; anon: number } {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const field = (name: string) =>
    Number(new RegExp(`^${name}:\\s+(\\d+) kB$`, 'm').exec(rollup)?.[1] ?? 0);
  return { pss: field('Pss'), anon: field('Pss_Anon') };
}

/** The process's anonymous memory, its share of pages it shares counted, in MB. */
export function anonymousMb(pid: number): number {
  return pssKb(pid).anon / 1024;
}
