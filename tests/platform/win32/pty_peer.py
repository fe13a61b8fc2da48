#!/usr/bin/env python3
"""Runs a Windows test program under Wine against a pseudo-terminal that stands for COM12.

    pty_peer.py WINE_RUN PROGRAM [ARGUMENTS...]

Opens a pseudo-terminal pair, maps COM12 to its slave in Wine's registry
(HKLM\\Software\\Wine\\Ports) and restarts the Wine server through WINE_RUN (cmake/wine-run), so
that the port is there when the program starts. Then it runs the program, answering on the
master side: each frame (two bytes of length, high byte first, then the payload) is answered
with one write of the same frame, every payload byte inverted. The program's exit status is
this script's.

The restart ends every program of the prefix: ctest runs this test alone (RUN_SERIAL).
"""
import os
import select
import subprocess
import sys
import threading
import tty

PORT = "COM12"


def answer(frame_payload):
    inverted = bytes(b ^ 0xFF for b in frame_payload)
    return len(inverted).to_bytes(2, "big") + inverted


def serve(master, stop):
    pending = b""
    while not stop.is_set():
        ready, _, _ = select.select([master], [], [], 0.1)
        if not ready:
            continue
        try:
            pending += os.read(master, 65536)
        except OSError:  # every slave closed: nothing more comes until one opens again
            stop.wait(0.05)
            continue
        while len(pending) >= 2:
            size = int.from_bytes(pending[:2], "big")
            if len(pending) < 2 + size:
                break
            reply = answer(pending[2 : 2 + size])
            pending = pending[2 + size :]
            os.write(master, reply)  # one write: the program may see it arrive whole


def main():
    wine_run, program = sys.argv[1], sys.argv[2:]
    master, slave = os.openpty()
    # Raw until Wine sets the line up; the slave stays open here too, so that the master never
    # reads a hang-up between the program's opens.
    tty.setraw(slave)
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL}
    subprocess.run(
        [wine_run, "reg", "add", r"HKLM\Software\Wine\Ports", "/v", PORT, "/t", "REG_SZ",
         "/d", os.ttyname(slave), "/f"],
        check=True, **quiet)
    # Wine reads its ports when its server starts.
    subprocess.run([wine_run, "--restart"], check=True, **quiet)

    stop = threading.Event()
    peer = threading.Thread(target=serve, args=(master, stop), daemon=True)
    peer.start()
    try:
        status = subprocess.run([wine_run] + program, stdin=subprocess.DEVNULL).returncode
    finally:
        stop.set()
        peer.join()
        # The pseudo-terminal's name goes to whoever opens the next one: no stale mapping is
        # left for the next start of the server.
        subprocess.run(
            [wine_run, "reg", "delete", r"HKLM\Software\Wine\Ports", "/v", PORT, "/f"], **quiet)
    return status


if __name__ == "__main__":
    sys.exit(main())
