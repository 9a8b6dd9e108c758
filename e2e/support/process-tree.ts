// The processes below a process, from /proc.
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
