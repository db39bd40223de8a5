// CPU time of a process and all its descendants, from /proc, in seconds.
import { readdirSync, readFileSync } from 'node:fs';

const tick = 100;  // USER_HZ on Linux

function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { parent: Number(fields[1]), cpu: (Number(fields[11]) + Number(fields[12])) / tick };
  } catch {
    return null;
  }
}

export function processTree(root) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const s = stat(Number(name));
    if (!s) continue;
    if (!children.has(s.parent)) children.set(s.parent, []);
    children.get(s.parent).push(Number(name));
  }
  const out = [];
  const todo = [root];
  while (todo.length) {
    const pid = todo.pop();
    out.push(pid);
    todo.push(...(children.get(pid) ?? []));
  }
  return out;
}

const cpuOf = (pids) => pids.reduce((sum, pid) => sum + (stat(pid)?.cpu ?? 0), 0);

// Percent of one core used per second of wall time by the tree of `root` (and separately by the
// X server) over `seconds`. Processes that come and go inside the window are missed; a page at
// rest makes none.
export async function cpuPercent(root, xserver, seconds) {
  const pids = processTree(root);
  const before = cpuOf(pids);
  const xBefore = cpuOf([xserver]);
  const started = process.hrtime.bigint();
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const wall = Number(process.hrtime.bigint() - started) / 1e9;
  return {
    app: (100 * (cpuOf(processTree(root)) - before)) / wall,
    x: (100 * (cpuOf([xserver]) - xBefore)) / wall,
  };
}
