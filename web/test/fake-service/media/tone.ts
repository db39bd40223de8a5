// A known tone as a WebRTC track: ffmpeg synthesises the sine, encodes Opus and sends RTP to a
// loopback socket, whose packets feed a werift track (werift rewrites payload type, SSRC and
// sequence per sender). Hearing is then measured in the page with an analyser.

import { spawn, type ChildProcess } from 'node:child_process';
import dgram from 'node:dgram';
import type { AddressInfo } from 'node:net';
import { MediaStreamTrack } from 'werift';

export interface ToneTrack {
  track: MediaStreamTrack;
  stop(): void;
}

export async function startTone(frequency = 440): Promise<ToneTrack> {
  const track = new MediaStreamTrack({ kind: 'audio' });
  const socket = dgram.createSocket('udp4');
  socket.on('message', (packet) => track.writeRtp(packet));
  // Listen before ffmpeg starts sending.
  await new Promise<void>((resolve) => socket.bind(0, '127.0.0.1', resolve));
  const port = (socket.address() as AddressInfo).port;
  const ffmpeg: ChildProcess = spawn('ffmpeg', ['-loglevel', 'error', '-re', '-f', 'lavfi', '-i', `sine=frequency=${frequency}:sample_rate=48000`,
    '-ac', '1', '-c:a', 'libopus', '-b:a', '64k', '-f', 'rtp', `rtp://127.0.0.1:${port}?pkt_size=1200`], { stdio: ['ignore', 'ignore', 'inherit'] });
  const kill = () => ffmpeg.kill('SIGKILL');
  process.once('exit', kill);
  return {
    track,
    stop() {
      process.removeListener('exit', kill);
      kill();
      socket.close();
    },
  };
}
