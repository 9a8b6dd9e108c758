// The processes below a process, from /proc, and pinning them to cores.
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
