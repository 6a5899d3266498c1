#!/usr/bin/python3
"""What a member of the group tarnvik does to race a maintainer script.

    link-race.py FOLDER NAME TARGET LINK_TARGET [SECONDS]

Waits (inotify, no polling) until NAME appears in FOLDER (created, moved
there or renamed there; FOLDER itself may not exist yet), then at once puts
a symbolic link to LINK_TARGET in place of TARGET: made beside TARGET and
renamed over it, as the member's own process would. Prints "swapped",
"refused: <reason>" when the system did not let it, or "not seen" when NAME
did not come within SECONDS (default 120); the status is 0 in each case.

Used by scripts/package-test.sh: the package's scripts, run as root, must
never act by path on a name such a process can replace under them.
"""
import ctypes
import ctypes.util
import os
import select
import struct
import sys
import time

IN_CREATE = 0x100
IN_MOVED_TO = 0x80
IN_ONLYDIR = 0x1000000
EVENT = struct.Struct("iIII")


def main():
    folder, name, target, link_target = sys.argv[1:5]
    deadline = time.monotonic() + float(sys.argv[5] if len(sys.argv) > 5 else 120)
    libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
    fd = libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
    if fd < 0:
        print("refused: inotify: " + os.strerror(ctypes.get_errno()), flush=True)
        return
    # The folder may come later (the data folder preinst makes): its parent
    # is watched until it does.
    parent = os.path.dirname(folder.rstrip("/"))
    watched = -1
    parent_watch = libc.inotify_add_watch(fd, parent.encode(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR)
    wanted = name.encode()
    while time.monotonic() < deadline:
        if watched < 0:
            watched = libc.inotify_add_watch(fd, folder.encode(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR)
            if watched >= 0 and os.path.lexists(os.path.join(folder, name)):
                break
        ready, _, _ = select.select([fd], [], [], 0.2)
        if not ready:
            continue
        try:
            data = os.read(fd, 65536)
        except BlockingIOError:
            continue
        seen = False
        offset = 0
        while offset < len(data):
            wd, _mask, _cookie, length = EVENT.unpack_from(data, offset)
            event_name = data[offset + EVENT.size:offset + EVENT.size + length].rstrip(b"\0")
            offset += EVENT.size + length
            if wd == watched and watched >= 0 and event_name == wanted:
                seen = True
        if seen:
            break
    else:
        print("not seen", flush=True)
        return
    del parent_watch
    temporary = os.path.join(os.path.dirname(target), ".race-%d" % os.getpid())
    try:
        os.symlink(link_target, temporary)
        os.rename(temporary, target)
    except OSError as error:
        print("refused: " + error.strerror, flush=True)
        try:
            os.unlink(temporary)
        except OSError:
            pass
        return
    print("swapped", flush=True)


main()
