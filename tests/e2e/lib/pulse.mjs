// A sound server of our own on a private socket, with one null output device, and tones played
// into it by pacat: PulseAudio, or PipeWire with its Pulse server (Debian 12's desktop default).
// Everything is stopped by process id.
import { spawn, execFileSync, execFile } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './desktop.mjs';

export const RATE = 48000;

function answers(path) {
  return new Promise((resolve) => {
    const socket = connect(path);
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

async function stopProcess(proc) {
  if (proc.exitCode !== null || proc.signalCode !== null) return;
  const gone = new Promise((r) => proc.once('exit', r));
  proc.kill('SIGTERM');
  const timer = setTimeout(() => proc.kill('SIGKILL'), 5000);
  await gone;
  clearTimeout(timer);
}

// Interleaved float32 stereo, both channels alike.
export function toneBytes(frequency, amplitude, seconds) {
  const frames = Math.round(seconds * RATE);
  const samples = new Float32Array(frames * 2);
  for (let i = 0; i < frames; i++) {
    const v = amplitude * Math.sin((2 * Math.PI * frequency * i) / RATE);
    samples[2 * i] = v;
    samples[2 * i + 1] = v;
  }
  return Buffer.from(samples.buffer);
}

// Which server the tests run against: QUORVALE_SOUND_SERVER=pipewire picks PipeWire.
export const soundServer = process.env.QUORVALE_SOUND_SERVER === 'pipewire' ? 'pipewire' : 'pulseaudio';

// A started process, its log and why it ended.
function track(name, command, args, env) {
  const proc = spawn(command, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  const entry = { name, proc, log: '', ended: null };
  proc.stderr.on('data', (d) => (entry.log += d));
  proc.once('error', (e) => { entry.ended = e.message; });
  proc.once('exit', (code, signal) => { entry.ended = signal ?? `exit ${code}`; });
  return entry;
}

// One that never started has nothing to stop.
async function stopTracked(entry) {
  if (entry.proc.pid === undefined) return;
  await stopProcess(entry.proc);
}

// Generous: a loaded CI machine may take seconds to bring a sound server up.
async function awaitSocket(entry, path) {
  await waitFor(entry.name, async () => {
    if (entry.ended) throw new Error(`${entry.name} ended (${entry.ended}): ${entry.log}`);
    return answers(path);
  }, { timeout: 30000 });
}

async function startPulseAudio(dir, env, sink) {
  const socket = join(dir, 'pa');
  // No realtime scheduling: a test daemon has no deadline worth taking the machine from the
  // application under test.
  const daemon = track('the PulseAudio daemon', 'pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--disable-shm=yes', '--use-pid-file=no',
    '--realtime=no', '--high-priority=no',
    '-L', `module-native-protocol-unix socket=${socket} auth-anonymous=1`,
    '-L', `module-null-sink sink_name=${sink} rate=48000 format=float32le channels=2`], env);
  await awaitSocket(daemon, socket);
  return { socket, processes: [daemon] };
}

// PipeWire as a desktop runs it, without the desktop: no systemd user session here, so a session
// bus of its own (the session manager does not run without one), the media server, the session
// manager that links streams to devices, and the Pulse server, all in this private directory.
async function startPipeWire(dir, env, sink) {
  const bus = join(dir, 'bus');
  const pwEnv = { ...env, XDG_CONFIG_HOME: join(dir, 'config'), XDG_STATE_HOME: join(dir, 'state'),
    XDG_DATA_HOME: join(dir, 'data'), DBUS_SESSION_BUS_ADDRESS: `unix:path=${bus}` };
  delete pwEnv.DISPLAY;
  const processes = [];
  try {
    processes.push(track('the session bus', 'dbus-daemon', ['--session', '--nofork', `--address=unix:path=${bus}`], pwEnv));
    await awaitSocket(processes.at(-1), bus);
    processes.push(track('pipewire', 'pipewire', [], pwEnv));
    await awaitSocket(processes.at(-1), join(dir, 'pipewire-0'));
    processes.push(track('wireplumber', 'wireplumber', [], pwEnv));
    processes.push(track('pipewire-pulse', 'pipewire-pulse', [], pwEnv));
    const socket = join(dir, 'pulse', 'native');
    await awaitSocket(processes.at(-1), socket);
    await new Promise((resolve, reject) => execFile('pactl', ['load-module', 'module-null-sink', `sink_name=${sink}`,
      'rate=48000', 'format=float32le', 'channels=2'], { env: { ...pwEnv, PULSE_SERVER: `unix:${socket}` } },
    (error, stdout, stderr) => (error ? reject(new Error(`the null device was refused: ${stderr}`)) : resolve())));
    return { socket, processes };
  } catch (e) {
    for (const p of processes.reverse()) await stopTracked(p);
    throw e;
  }
}

export async function startPulse({ sink = 'qv_e2e', kind = soundServer } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'quorvale-pulse-'));
  const env = { ...process.env, XDG_RUNTIME_DIR: dir, HOME: dir };
  let started;
  try {
    started = kind === 'pipewire' ? await startPipeWire(dir, env, sink) : await startPulseAudio(dir, env, sink);
  } catch (e) {
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
  const { socket, processes } = started;
  // The one the clients talk to.
  const daemon = processes.at(-1);
  const server = `unix:${socket}`;
  const players = new Set();
  const clientEnv = { ...env, PULSE_SERVER: server };
  const logs = () => processes.map((p) => `${p.name}: ${p.log}`).join('\n');

  return {
    server,
    sink,
    get log() { return logs(); },
    // Why the server is gone, or null while it runs.
    get ended() { return daemon.ended; },
    // Plays a tone into the device from a process of the test's, not the application's.
    playTone({ frequency, amplitude, seconds = 30 }) {
      const player = spawn('pacat', ['--playback', '--raw', '--format=float32le', '--rate=48000', '--channels=2',
        '--latency-msec=200', `--device=${sink}`, `--stream-name=tone ${frequency} Hz`], { env: clientEnv, stdio: ['pipe', 'ignore', 'ignore'] });
      player.stdin.on('error', () => {});
      player.stdin.end(toneBytes(frequency, amplitude, seconds));
      players.add(player);
      return { stop: async () => { players.delete(player); await stopProcess(player); } };
    },
    // The playback streams the server has, with their properties.
    playbackStreams() {
      if (daemon.ended) throw new Error(`${daemon.name} is gone (${daemon.ended}): ${logs()}`);
      return JSON.parse(execFileSync('pactl', ['--format=json', 'list', 'sink-inputs'], { env: clientEnv, encoding: 'utf8' }));
    },
    sinks() {
      return execFileSync('pactl', ['list', 'short', 'sinks'], { env: clientEnv, encoding: 'utf8' });
    },
    async stop() {
      for (const p of players) await stopProcess(p);
      players.clear();
      // The process the clients talk to goes first, so that they see the server go away at once.
      for (const p of [...processes].reverse()) await stopTracked(p);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The amplitude of one frequency in each 20 ms stretch of a 48 kHz signal (Hann-windowed Fourier
// sums at that frequency), and the power of each stretch. Stretches rather than the whole: where
// a slow page lost samples the tone jumps in phase, which a sum over the whole would count as a
// lower level.
export function stretches(x, frequency, size = 960) {
  const out = [];
  for (let from = 0; from + size <= x.length; from += size) {
    let c = 0;
    let s = 0;
    let weights = 0;
    let power = 0;
    for (let i = 0; i < size; i++) {
      const w = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (size - 1));
      const phase = (2 * Math.PI * frequency * (from + i)) / RATE;
      c += w * x[from + i] * Math.cos(phase);
      s += w * x[from + i] * Math.sin(phase);
      weights += w;
      power += x[from + i] * x[from + i];
    }
    out.push({ amplitude: (2 * Math.hypot(c, s)) / weights, power: power / size });
  }
  return out;
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}
