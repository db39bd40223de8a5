#!/usr/bin/env python3
"""A test sender for the receiver's AirPlay 2 audio streams.

Seals each frame with ChaCha20-Poly1305 the way a sender does (python3-cryptography,
checked first against the RFC 8439 AEAD vector) and sends it as a datagram
(realtime stream) or as a length-prefixed frame on one TCP connection (buffered
stream). Records of the frames file, all big-endian:
  u8 kind (0 sealed frame, 1 raw bytes, 2 wait until the file named by the
  payload exists, 3 the next frame's sequence number is the timestamp field),
  u32 timestamp, u32 ssrc, u32 length, payload.
After the last record it writes the --done file and keeps the connection open
until its standard input closes."""
import argparse
import os
import socket
import struct
import sys
import time

from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305

RFC8439_SEALED = bytes.fromhex(
    "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
    "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
    "3ff4def08e4b7a9de576d26586cec64b6116"
    "1ae10b594f09e26a7e902ecbd0600691")


def self_check():
    key = bytes(range(0x80, 0xA0))
    nonce = bytes.fromhex("070000004041424344454647")
    aad = bytes.fromhex("50515253c0c1c2c3c4c5c6c7")
    plain = (b"Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future,"
             b" sunscreen would be it.")
    if ChaCha20Poly1305(key).encrypt(nonce, plain, aad) != RFC8439_SEALED:
        sys.exit("ChaCha20-Poly1305 does not reproduce the RFC 8439 vector")


def seal(aead, seq, timestamp, ssrc, payload):
    header = struct.pack(">BBHII", 0x80, 0x60, seq & 0xFFFF, timestamp, ssrc)
    tail = struct.pack("<Q", 0x0102030400000000 + seq)
    sealed = aead.encrypt(b"\0\0\0\0" + tail, payload, header[4:12])
    return header + sealed + tail


def records(path):
    with open(path, "rb") as f:
        data = f.read()
    at = 0
    while at < len(data):
        kind, timestamp, ssrc, length = struct.unpack_from(">BIII", data, at)
        at += 13
        yield kind, timestamp, ssrc, data[at:at + length]
        at += length


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--mode", choices=["udp", "tcp"], required=True)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--bind", default="127.0.0.1")
    p.add_argument("--key", required=True)
    p.add_argument("--frames", required=True)
    p.add_argument("--done")
    args = p.parse_args()
    self_check()
    aead = ChaCha20Poly1305(bytes.fromhex(args.key))

    if args.mode == "udp":
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind((args.bind, 0))
        send = lambda packet, raw: sock.sendto(packet, (args.host, args.port))
    else:
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.bind((args.bind, 0))
        sock.connect((args.host, args.port))
        send = lambda packet, raw: sock.sendall(packet if raw else struct.pack(">H", len(packet) + 2) + packet)

    seq = 0
    for kind, timestamp, ssrc, payload in records(args.frames):
        if kind == 2:
            while not os.path.exists(payload.decode()):
                time.sleep(0.005)
            continue
        if kind == 3:
            seq = timestamp
            continue
        if kind == 1:
            send(payload, True)
        else:
            send(seal(aead, seq, timestamp, ssrc, payload), False)
            seq += 1
        if args.mode == "udp":
            time.sleep(0.001)  # datagrams on loopback are not paced by anything else

    if args.done:
        with open(args.done, "w") as f:
            f.write("sent")
    sys.stdin.read()
    sock.close()


if __name__ == "__main__":
    main()
