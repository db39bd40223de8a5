// A PulseAudio daemon of our own on a private socket, with one null output device, and tones
// played into it by pacat. Everything is stopped by process id.
import { spawn, execFileSync } from 'node:child_process';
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

export async function startPulse({ sink = 'qv_e2e' } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'quorvale-pulse-'));
  const socket = join(dir, 'pa');
  const env = { ...process.env, XDG_RUNTIME_DIR: dir, HOME: dir };
  // No realtime scheduling: a test daemon has no deadline worth taking the machine from the
  // application under test.
  const daemon = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--disable-shm=yes', '--use-pid-file=no',
    '--realtime=no', '--high-priority=no',
    '-L', `module-native-protocol-unix socket=${socket} auth-anonymous=1`,
    '-L', `module-null-sink sink_name=${sink} rate=48000 format=float32le channels=2`], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  let ended = null;
  daemon.stderr.on('data', (d) => (log += d));
  daemon.once('exit', (code, signal) => { ended = signal ?? `exit ${code}`; });
  await waitFor('the PulseAudio daemon', async () => {
    if (daemon.exitCode !== null) throw new Error(`pulseaudio exited: ${log}`);
    return answers(socket);
  });
  const server = `unix:${socket}`;
  const players = new Set();
  const clientEnv = { ...env, PULSE_SERVER: server };

  return {
    server,
    sink,
    get log() { return log; },
    // Why the daemon is gone, or null while it runs.
    get ended() { return ended; },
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
      if (ended) throw new Error(`pulseaudio is gone (${ended}): ${log}`);
      return JSON.parse(execFileSync('pactl', ['--format=json', 'list', 'sink-inputs'], { env: clientEnv, encoding: 'utf8' }));
    },
    sinks() {
      return execFileSync('pactl', ['list', 'short', 'sinks'], { env: clientEnv, encoding: 'utf8' });
    },
    async stop() {
      for (const p of players) await stopProcess(p);
      players.clear();
      await stopProcess(daemon);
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
