// What a process tree uses: its processes, their memory and their CPU time, from /proc.
import { readFileSync } from 'node:fs';
import { isRenderer, processTree, pssKb } from '../e2e/support/process-tree';

export { processTree };

export interface Footprint {
  /** Sum of Pss, in MB. */
  mb: number;
  /** Of which anonymous memory, in MB: the part that other processes on the machine do not share. */
  anonMb: number;
  processes: number;
  /** The anonymous part by kind of process: the host, or the engine's --type (and utility sub-type). */
  anonMbByKind: Record<string, number>;
}

/**
 * What an engine process is, from its command line (a renderer by its threads, since it keeps its
 * zygote's); the host when it carries no --type.
 */
function processKind(pid: number): string {
  if (isRenderer(pid)) return 'renderer';
  const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
  const value = (name: string) => args.find((a) => a.startsWith(`--${name}=`))?.split('=')[1];
  const type = value('type');
  if (type === undefined) return 'host';
  const sub = value('utility-sub-type');
  return sub ? `${type} ${sub.replace(/\.mojom\..*$/, '')}` : type;
}

/** Proportional set size of the whole tree. */
export function footprint(pid: number): Footprint {
  const pids = processTree(pid);
  let kb = 0;
  let anonKb = 0;
  const anonMbByKind: Record<string, number> = {};
  for (const p of pids) {
    try {
      const { pss, anon } = pssKb(p);
      kb += pss;
      anonKb += anon;
      const kind = processKind(p);
      anonMbByKind[kind] = (anonMbByKind[kind] ?? 0) + anon / 1024;
    } catch {
      // The process ended meanwhile.
    }
  }
  return { mb: kb / 1024, anonMb: anonKb / 1024, processes: pids.length, anonMbByKind };
}

/** The kernel's clock ticks per second for utime and stime (USER_HZ, 100 on Linux). */
const TICKS_PER_SECOND = 100;

/** User and system CPU seconds used so far by every process of the tree, by process id. */
function cpuSeconds(pid: number): Map<number, number> {
  const used = new Map<number, number>();
  for (const p of processTree(pid)) {
    try {
      // The command name in parentheses may hold spaces; the fields after it are fixed.
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      used.set(p, (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND);
    } catch {
      // The process ended meanwhile.
    }
  }
  return used;
}

/**
 * The CPU share of the whole tree over `ms`, in percent of one core: the CPU time its processes
 * used meanwhile over the wall time. A process that starts meanwhile counts from zero.
 */
export async function cpuShare(pid: number, ms: number): Promise<number> {
  const before = cpuSeconds(pid);
  const startedAt = performance.now();
  await new Promise((resolve) => setTimeout(resolve, ms));
  const after = cpuSeconds(pid);
  const wall = (performance.now() - startedAt) / 1000;
  let used = 0;
  for (const [p, seconds] of after) used += seconds - (before.get(p) ?? 0);
  return (100 * used) / wall;
}
