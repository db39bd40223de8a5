#!/usr/bin/env python3
"""A real AirPlay 1 sender plays a tone into the test receiver on loopback.

PulseAudio's RAOP sink (Debian's pulseaudio-module-raop, encryption off, ALAC)
connects to tidewheel-test-receiver over RTSP and streams RTP over TCP and over
UDP. The receiver writes what reaches its audio handler as 32-bit floats; the
test looks for the tone's pitch and level in it. Everything it starts it stops
by process id. Exit 77 (skipped) when PulseAudio or the RAOP module is missing.
"""
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import wave

TONE_HZ = 1000.0
TONE_AMPLITUDE = 0.5
RATE = 44100


def log(*args):
    print(*args, flush=True)


def write_tone(path, seconds):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        frames = bytearray()
        for i in range(int(seconds * RATE)):
            v = int(round(TONE_AMPLITUDE * 32767 * math.sin(2 * math.pi * TONE_HZ * i / RATE)))
            frames += struct.pack("<hh", v, v)
        w.writeframes(bytes(frames))


def goertzel_power(samples, rate, freq):
    k = 2 * math.cos(2 * math.pi * freq / rate)
    s1 = s2 = 0.0
    for x in samples:
        s0 = x + k * s1 - s2
        s2, s1 = s1, s0
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / (len(samples) ** 2)


def analyse(pcm_path, format_path):
    with open(format_path) as f:
        formats = [tuple(int(x) for x in line.split()) for line in f if line.strip()]
    assert formats, "the receiver announced no audio format"
    channels, rate = formats[-1]
    assert (channels, rate) == (2, RATE), f"format {channels} channels at {rate} Hz"
    data = open(pcm_path, "rb").read()
    count = len(data) // 4
    samples = struct.unpack(f"<{count}f", data[: count * 4])
    left = samples[0::channels]
    # The loudest half second: the tone, whatever silence surrounds it.
    window = rate // 2
    best = None
    for start in range(0, max(1, len(left) - window), window // 4):
        chunk = left[start : start + window]
        rms = math.sqrt(sum(x * x for x in chunk) / max(1, len(chunk)))
        if best is None or rms > best[0]:
            best = (rms, start)
    assert best is not None and len(left) >= window, f"only {len(left)} frames arrived"
    rms, start = best
    chunk = left[start : start + window]
    tone = goertzel_power(chunk, rate, TONE_HZ)
    others = [goertzel_power(chunk, rate, f) for f in (500.0, 750.0, 1250.0, 2000.0, 3000.0)]
    log(f"  frames={len(left)} rms={rms:.4f} tone_power={tone:.5f} other_max={max(others):.6f}")
    # A sine of amplitude A has RMS A/sqrt(2); the sink may scale by its volume.
    expected_rms = TONE_AMPLITUDE / math.sqrt(2)
    assert abs(rms - expected_rms) < 0.1 * expected_rms, f"level {rms:.4f}, expected about {expected_rms:.4f}"
    assert tone > 100 * max(others), "the tone is not at 1000 Hz"


def stop(process):
    """SIGTERM, then SIGKILL after 10 s; a process that already ended is only reaped."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def wait_for(predicate, timeout, what):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def run_case(receiver_bin, protocol, workdir, env):
    pcm = os.path.join(workdir, f"pcm-{protocol}.f32")
    for stale in (pcm, pcm + ".format"):  # from an attempt the sender broke off
        if os.path.exists(stale):
            os.remove(stale)
    receiver = subprocess.Popen(
        [receiver_bin, "--airplay1", "--bind", "127.0.0.1", "--pcm-out", pcm],
        stdout=subprocess.PIPE, stderr=open(os.path.join(workdir, f"receiver-{protocol}.log"), "w"), text=True)
    try:
        port = int(receiver.stdout.readline().strip())
        sink = f"tw_raop_{protocol.lower()}"
        module = subprocess.run(
            ["pactl", "load-module", "module-raop-sink", f"server=[127.0.0.1]:{port}", f"protocol={protocol}",
             "encryption=none", "codec=ALAC", f"sink_name={sink}"],
            env=env, check=True, capture_output=True, text=True).stdout.strip()
        try:
            tone = os.path.join(workdir, "tone.wav")
            write_tone(tone, 2.0)
            # The sink connects when it is first used; give it the volume the file has.
            subprocess.run(["pactl", "set-sink-volume", sink, "100%"], env=env, check=True)
            subprocess.run(["paplay", f"--device={sink}", tone], env=env, check=True, timeout=30)
            wait_for(lambda: os.path.exists(pcm) and os.path.getsize(pcm) >= RATE * 2 * 4, 15, "the tone's samples")
            time.sleep(0.5)
            analyse(pcm, pcm + ".format")
        finally:
            subprocess.run(["pactl", "unload-module", module], env=env, capture_output=True)
    finally:
        stop(receiver)


def main():
    receiver_bin = sys.argv[1]
    has_module = any(os.path.exists(os.path.join(root, "module-raop-sink.so"))
                     for root, _, _ in os.walk("/usr/lib") if "pulse" in root)
    if not shutil.which("pulseaudio") or not shutil.which("pactl") or not has_module:
        log("PulseAudio or its RAOP module is not installed; skipped")
        return 77
    workdir = tempfile.mkdtemp(prefix="tw-raop-")
    runtime = os.path.join(workdir, "run")
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=workdir, PULSE_SERVER=f"unix:{runtime}/pa")
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    daemons = []

    def start_pulse():
        log_path = os.path.join(workdir, f"pulseaudio-{len(daemons)}.log")
        daemon = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no",
             "-L", f"module-native-protocol-unix socket={runtime}/pa auth-anonymous=1",
             "-L", "module-null-sink sink_name=tw_null rate=48000 format=float32le channels=2"],
            env=env, stdout=subprocess.DEVNULL, stderr=open(log_path, "w"))
        daemons.append((daemon, log_path))
        wait_for(lambda: subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0, 20,
                 "PulseAudio")

    def sender_aborted():
        # The RAOP sink runs inside the daemon; now and then it trips one of its own assertions
        # on loopback ("Assertion 'pollfd' failed" in its sink thread) and takes the daemon down.
        daemon, log_path = daemons[-1]
        return daemon.poll() is not None and "Assertion" in open(log_path, errors="replace").read()

    failures = 0
    try:
        start_pulse()
        for protocol in ("TCP", "UDP"):
            log(f"# RAOP over {protocol}")
            for attempt in range(5):
                try:
                    run_case(receiver_bin, protocol, workdir, env)
                    log(f"ok - PulseAudio RAOP sink over {protocol} plays the tone")
                    break
                except Exception as error:  # noqa: BLE001 - reported per case
                    log_path = daemons[-1][1]
                    if sender_aborted() and attempt < 4:
                        log(f"  the sender aborted on its own assertion; again with a fresh daemon: {error}")
                        log("".join(open(log_path, errors="replace").readlines()[-3:]))
                        start_pulse()
                        continue
                    failures += 1
                    log(f"not ok - PulseAudio RAOP sink over {protocol}: {error}")
                    for path in (os.path.join(workdir, f"receiver-{protocol}.log"), log_path):
                        if os.path.exists(path):
                            log(f"--- {os.path.basename(path)} (tail)")
                            log("".join(open(path, errors="replace").readlines()[-30:]))
                    break
    finally:
        for daemon, _ in daemons:
            stop(daemon)
        shutil.rmtree(workdir, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
