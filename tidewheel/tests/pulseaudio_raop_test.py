#!/usr/bin/env python3
"""A real AirPlay 1 sender plays a tone into the test receiver on loopback.

PulseAudio's RAOP sink (Debian's pulseaudio-module-raop, encryption off, ALAC)
connects to tidewheel-test-receiver over RTSP and streams RTP over TCP and over
UDP. The receiver writes what reaches its audio handler as 32-bit floats; the
test looks for the tone's pitch and level in it. Everything it starts it stops
by process id. Exit 77 (skipped) when PulseAudio or the RAOP module is missing.

The sender reaches the receiver's RTSP port through a small relay of the test
(RecordGate) that holds each RECORD until the sender has set up its own data
connection; see there why.
"""
import math
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import wave

TONE_HZ = 1000.0
TONE_AMPLITUDE = 0.5
RATE = 44100
# Attempts played again when the sender aborts on its own race before streaming.
SENDER_RACE_RETRIES = 2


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


def sender_log_count(path, text):
    with open(path, errors="replace") as f:
        return f.read().count(text)


class RecordGate:
    """Relays the sender's RTSP connections to the receiver, holding each RECORD
    until the sender has logged its data connection.

    Over TCP, PulseAudio's RAOP sink sends RECORD while its own connection to the
    receiver's data port is still being made, and its sink thread aborts
    ("Assertion 'pollfd' failed" in thread_func) when it handles the answer to
    RECORD before that connection: the order of two of the sender's own events.
    A receiver on loopback answers at once, so on a loaded machine the order
    flips in about every second attempt. The sender logs "Connection
    established" once its data connection is up (over UDP before it even sends
    RECORD); the gate forwards RECORD after that line, so the answer always comes
    second. Bytes pass unchanged in both directions.
    """

    def __init__(self, receiver_port, sender_log, limit=10.0):
        self.receiver_port = receiver_port
        self.sender_log = sender_log
        self.limit = limit
        self.baseline = sender_log_count(sender_log, "Connection established")  # earlier cases'
        self.records = 0
        self.lock = threading.Lock()
        self.closed = threading.Event()
        self.listener = socket.create_server(("127.0.0.1", 0))
        # Accept with a timeout: a listener closed under a thread blocked in accept()
        # does not wake it, and its descriptor number goes to the next case's listener.
        self.listener.settimeout(0.1)
        self.port = self.listener.getsockname()[1]
        self.acceptor = threading.Thread(target=self._accept, daemon=True)
        self.acceptor.start()

    def close(self):
        self.closed.set()
        self.acceptor.join()
        self.listener.close()

    def _wait_for_data_connection(self):
        with self.lock:
            self.records += 1
            wanted = self.baseline + self.records
        deadline = time.time() + self.limit
        while sender_log_count(self.sender_log, "Connection established") < wanted:
            if time.time() > deadline:
                log(f"  the sender logged no data connection within {self.limit} s; RECORD forwarded anyway")
                return
            time.sleep(0.01)

    def _accept(self):
        while not self.closed.is_set():
            try:
                sender, _ = self.listener.accept()
            except socket.timeout:
                continue
            sender.settimeout(None)
            try:
                receiver = socket.create_connection(("127.0.0.1", self.receiver_port))
            except OSError as error:
                log(f"  the relay could not reach the receiver: {error}")
                sender.close()  # the sender sees its connection refused
                continue
            threading.Thread(target=self._relay, args=(sender, receiver), daemon=True).start()

    def _relay(self, sender, receiver):
        answers = threading.Thread(target=self._answers, args=(receiver, sender), daemon=True)
        answers.start()
        self._requests(sender, receiver)
        answers.join()
        sender.close()
        receiver.close()

    @staticmethod
    def _end(src, dst):
        for how, sock in ((socket.SHUT_RD, src), (socket.SHUT_WR, dst)):
            try:
                sock.shutdown(how)
            except OSError:
                pass

    def _requests(self, sender, receiver):
        pending = b""
        try:
            while True:
                data = sender.recv(65536)
                if not data:
                    break
                pending += data
                # Whole requests only: a head, then Content-Length bytes of body.
                while (end := pending.find(b"\r\n\r\n")) >= 0:
                    length = 0
                    for line in pending[:end].split(b"\r\n")[1:]:
                        name, _, value = line.partition(b":")
                        if name.strip().lower() == b"content-length":
                            length = int(value.strip())
                    size = end + 4 + length
                    if len(pending) < size:
                        break
                    request, pending = pending[:size], pending[size:]
                    if request.startswith(b"RECORD "):
                        self._wait_for_data_connection()
                    receiver.sendall(request)
        except OSError:
            pass
        self._end(sender, receiver)

    def _answers(self, receiver, sender):
        try:
            while data := receiver.recv(65536):
                sender.sendall(data)
        except OSError:
            pass
        self._end(receiver, sender)


def run_case(receiver_bin, protocol, workdir, env, sender_log):
    pcm = os.path.join(workdir, f"pcm-{protocol}.f32")
    for stale in (pcm, pcm + ".format"):  # from an attempt the sender broke off
        if os.path.exists(stale):
            os.remove(stale)
    receiver = subprocess.Popen(
        [receiver_bin, "--airplay1", "--bind", "127.0.0.1", "--pcm-out", pcm],
        stdout=subprocess.PIPE, stderr=open(os.path.join(workdir, f"receiver-{protocol}.log"), "w"), text=True)
    try:
        gate = RecordGate(int(receiver.stdout.readline().strip()), sender_log)
        try:
            sink = f"tw_raop_{protocol.lower()}"
            options = sender_log_count(sender_log, "RAOP: OPTIONS (auth cb)")
            module = subprocess.run(
                ["pactl", "load-module", "module-raop-sink", f"server=[127.0.0.1]:{gate.port}", f"protocol={protocol}",
                 "encryption=none", "codec=ALAC", f"sink_name={sink}"],
                env=env, check=True, capture_output=True, text=True).stdout.strip()
            try:
                tone = os.path.join(workdir, "tone.wav")
                write_tone(tone, 2.0)
                # The sink asks for OPTIONS when it is loaded and connects for the stream when it is
                # first used; one used before it has handled the answer to OPTIONS never connects.
                wait_for(lambda: sender_log_count(sender_log, "RAOP: OPTIONS (auth cb)") > options, 15,
                         "the sender's OPTIONS")
                # Give it the volume the file has.
                subprocess.run(["pactl", "set-sink-volume", sink, "100%"], env=env, check=True)
                subprocess.run(["paplay", f"--device={sink}", tone], env=env, check=True, timeout=30)
                wait_for(lambda: os.path.exists(pcm) and os.path.getsize(pcm) >= RATE * 2 * 4, 15, "the tone's samples")
                time.sleep(0.5)
                analyse(pcm, pcm + ".format")
            finally:
                subprocess.run(["pactl", "unload-module", module], env=env, capture_output=True)
        finally:
            gate.close()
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
             # Debug level for the data connection's line that RecordGate waits for.
             "--log-level=debug",
             "-L", f"module-native-protocol-unix socket={runtime}/pa auth-anonymous=1",
             "-L", "module-null-sink sink_name=tw_null rate=48000 format=float32le channels=2"],
            env=env, stdout=subprocess.DEVNULL, stderr=open(log_path, "w"))
        daemons.append((daemon, log_path))
        wait_for(lambda: subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0, 20,
                 "PulseAudio")

    def sender_race(protocol):
        # RecordGate keeps the sender's two events in order, but its sink thread can still
        # read the client's recording state before it has taken the message that hands it
        # the data socket, and abort on the same assertion (about once in fifty attempts on
        # a loaded machine, against every second one without the gate). That happens before
        # the sender sends any audio; such an attempt is played again with a fresh daemon.
        # Any other failure, and this one once audio has reached the receiver, is not retried.
        daemon, log_path = daemons[-1]
        if "Assertion 'pollfd' failed" not in open(log_path, errors="replace").read():
            return False
        try:
            daemon.wait(timeout=10)  # it is aborting: writing its core can take a moment
        except subprocess.TimeoutExpired:
            return False
        pcm = os.path.join(workdir, f"pcm-{protocol}.f32")
        return not os.path.exists(pcm) or os.path.getsize(pcm) == 0

    failures = 0
    try:
        start_pulse()
        for protocol in ("TCP", "UDP"):
            log(f"# RAOP over {protocol}")
            for attempt in range(1 + SENDER_RACE_RETRIES):
                try:
                    run_case(receiver_bin, protocol, workdir, env, daemons[-1][1])
                    log(f"ok - PulseAudio RAOP sink over {protocol} plays the tone")
                    break
                except Exception as error:  # noqa: BLE001 - reported per case
                    log_path = daemons[-1][1]
                    if attempt < SENDER_RACE_RETRIES and sender_race(protocol):
                        log(f"  the sender aborted on its own race before streaming; again with a fresh daemon: {error}")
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
