#!/usr/bin/env python3
"""Checks what the receiver advertises, seen from outside with avahi-browse.

Everything runs in a network namespace this test creates (only `lo`, with
multicast on), with its own dbus-daemon (a system-bus configuration on a private
socket) and avahi-daemon, all stopped by process id at the end. Needs root;
exits 77 (skipped) when network namespaces are unavailable.
"""
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

RECEIVER = sys.argv[1]
NS = f"tw-adv-{os.getpid()}"
HW = "021a2b3c4d5e"
started = []


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, text=True, **kw)


def in_ns(*args):
    return ["ip", "netns", "exec", NS, *args]


def stop(proc):
    if proc.poll() is None:
        os.kill(proc.pid, signal.SIGTERM)
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.kill(proc.pid, signal.SIGKILL)
            proc.wait()


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def browse(service_type):
    """Resolved entries of a type: {name: (port, {key: value})}."""
    out = run(*in_ns("avahi-browse", "-rpt", service_type), env=ENV, timeout=30).stdout
    entries = {}
    for line in out.splitlines():
        fields = line.split(";")
        if fields[0] != "=" or len(fields) < 10:
            continue
        name = re.sub(r"\\(\d{3})", lambda m: chr(int(m.group(1))), fields[3])
        txt = dict(item.split("=", 1) for item in re.findall(r'"([^"]*)"', fields[9]))
        entries[name] = (int(fields[8]), txt)
    return entries


def wait_for(condition, what, seconds=30):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.3)
    fail(what)


def start_receiver(name, *extra, ci=None):
    env = dict(ENV)
    env.pop("CI", None)
    if ci is not None:
        env["CI"] = ci
    proc = subprocess.Popen(in_ns(RECEIVER, "--port", "0", "--name", name, "--hardware-address", HW, *extra),
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
    started.append(proc)
    line = proc.stdout.readline().strip()
    if not line.isdigit():
        fail(f"receiver {name} did not start")
    return proc, int(line)


def expected_records(name, port, pk):
    d = bytearray(hashlib.sha256(bytes.fromhex(HW)).digest()[:16])
    d[6] = (d[6] & 0x0F) | 0x40
    d[8] = (d[8] & 0x3F) | 0x80
    h = d.hex()
    pi = "-".join([h[0:8], h[8:12], h[12:16], h[16:20], h[20:32]])
    features = "0x527FFEE6,0x0"
    raop = {"cn": "0,1", "da": "true", "et": "0,3,5", "pw": "false", "ft": features, "fv": "77.40.00", "sf": "0x4",
            "md": "0,1,2", "am": "AppleTV2,1", "pk": pk, "tp": "TCP,UDP", "vn": "65537", "vs": "366.0",
            "ov": "15.6"}
    airplay = {"acl": "0", "btaddr": "00:00:00:00:00:00", "deviceid": "02:1a:2b:3c:4d:5e", "features": features,
               "flags": "0x4", "pw": "false", "gid": pi, "igl": "0", "gcgl": "0", "model": "AppleTV2,1",
               "protovers": "1.1", "pi": pi, "pk": pk, "srcvers": "366.0", "osvers": "15.6", "vv": "2",
               "fv": "77.40.00"}
    return {f"{HW.upper()}@{name}": (port, raop)}, {name: (port, airplay)}


def main():
    if os.geteuid() != 0 or run("ip", "netns", "add", NS).returncode != 0:
        print("SKIP: network namespaces need root")
        sys.exit(77)
    tmp = tempfile.mkdtemp(prefix="tw-adv-")
    try:
        subprocess.run(in_ns("ip", "link", "set", "lo", "up", "multicast", "on"), check=True)
        bus = os.path.join(tmp, "bus")
        with open(os.path.join(tmp, "bus.conf"), "w") as f:
            f.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path={bus}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*"/>
<allow receive_sender="*"/></policy></busconfig>
""")
        with open(os.path.join(tmp, "avahi.conf"), "w") as f:
            f.write("[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
                    "[publish]\npublish-hinfo=no\npublish-workstation=no\n")
        global ENV
        ENV = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={bus}", AVAHI_COMPAT_NOWARN="1")
        dbus = subprocess.Popen(in_ns("dbus-daemon", "--nofork", "--config-file", os.path.join(tmp, "bus.conf")),
                                env=ENV)
        started.append(dbus)
        wait_for(lambda: os.path.exists(bus), "dbus-daemon did not start")
        # A private /run for avahi's pid file, so a daemon of the host is not in the way.
        avahi = subprocess.Popen(in_ns("unshare", "-m", "sh", "-c",
                                       f"mkdir -p /run/avahi-daemon && mount -t tmpfs tmpfs /run/avahi-daemon && "
                                       f"exec avahi-daemon --no-chroot --no-drop-root --no-rlimits -f {tmp}/avahi.conf"),
                                 env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started.append(avahi)
        wait_for(lambda: run(*in_ns("avahi-browse", "-pt", "_raop._tcp"), env=ENV, timeout=30).returncode == 0,
                 "avahi-daemon did not come up")

        # With CI set (to "0" even) nothing is advertised, though --advertise asks.
        quiet, _ = start_receiver("Quiet", "--advertise", ci="0")
        loud, port = start_receiver("Loud", "--advertise")
        wait_for(lambda: "Loud" in browse("_airplay._tcp") and f"{HW.upper()}@Loud" in browse("_raop._tcp"),
                 "the services of Loud were not seen")
        raop, airplay = browse("_raop._tcp"), browse("_airplay._tcp")
        pk = raop[f"{HW.upper()}@Loud"][1].get("pk", "")
        if not re.fullmatch(r"[0-9a-f]{64}", pk):
            fail(f"pk is not 64 hex digits: {pk!r}")
        want_raop, want_airplay = expected_records("Loud", port, pk)
        for want, got in ((want_raop, raop), (want_airplay, airplay)):
            for name, value in want.items():
                if got.get(name) != value:
                    fail(f"{name}: advertised {got.get(name)}, expected {value}")
        if any("Quiet" in name for name in list(raop) + list(airplay)):
            fail("a receiver with CI set was advertised")

        stop(loud)
        wait_for(lambda: "Loud" not in browse("_airplay._tcp") and f"{HW.upper()}@Loud" not in browse("_raop._tcp"),
                 "the services of Loud stayed after stop")

        # Registering again while registered keeps exactly the one service, under its own name.
        again, port = start_receiver("Again", "--readvertise")
        wait_for(lambda: browse("_airplay._tcp").get("Again", (0,))[0] == port and
                 browse("_raop._tcp").get(f"{HW.upper()}@Again", (0,))[0] == port,
                 "a service registered twice was not seen")
        names = list(browse("_airplay._tcp")) + list(browse("_raop._tcp"))
        if sorted(n for n in names if "Again" in n) != sorted(["Again", f"{HW.upper()}@Again"]):
            fail(f"unexpected entries after registering twice: {names}")
        stop(again)
        stop(quiet)
        print("advertisement: passed")
    finally:
        for proc in reversed(started):
            stop(proc)
        run("ip", "netns", "del", NS)
        shutil.rmtree(tmp, ignore_errors=True)


ENV = dict(os.environ)
if __name__ == "__main__":
    main()
