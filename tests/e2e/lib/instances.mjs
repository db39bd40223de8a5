// Instances of the application that the tests did not start themselves: a restart starts the
// program again outside the test's process group. Found and stopped by process id.
import { existsSync, readFileSync, readdirSync, readlinkSync, realpathSync } from 'node:fs';
import { waitFor } from './desktop.mjs';

// Processes of `binary` that run with this private runtime directory (helper processes of the
// engine have another executable).
export function instancesOf(binary, runDir) {
  const exe = realpathSync(binary);
  const found = [];
  for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== exe) continue;
      if (readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(`XDG_RUNTIME_DIR=${runDir}`)) found.push(Number(pid));
    } catch { /* gone, or not ours to read */ }
  }
  return found;
}

const processGroup = (pid) => Number(readFileSync(`/proc/${pid}/stat`, 'latin1').split(') ')[1].split(' ')[2]);

// Stops the instance and the engine processes of its group, by id.
export async function stopInstance(pid) {
  try {
    const group = processGroup(pid);
    if (group !== processGroup(process.pid)) process.kill(-group, 'SIGTERM');
    else process.kill(pid, 'SIGTERM');
  } catch { /* already gone */ }
  await waitFor(`process ${pid} to end`, () => !existsSync(`/proc/${pid}`));
}

// The process that listens on 127.0.0.1:`port`, found through the socket's inode.
export function listenerOf(port) {
  const local = `0100007F:${port.toString(16).toUpperCase().padStart(4, '0')}`;
  const row = readFileSync('/proc/net/tcp', 'latin1').split('\n').slice(1)
    .map((line) => line.trim().split(/\s+/))
    .find((f) => f[1] === local && f[3] === '0A');
  if (!row) return null;
  const socket = `socket:[${row[9]}]`;
  for (const pid of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      for (const fd of readdirSync(`/proc/${pid}/fd`)) {
        if (readlinkSync(`/proc/${pid}/fd/${fd}`) === socket) return Number(pid);
      }
    } catch { /* gone, or not ours to read */ }
  }
  return null;
}
