"""kvx at a terminal: Ctrl+C while a line is typed clears it (and lines of a
construct collected before it) and the session goes on; Ctrl+D ends it.
Runs kvx in a pseudo-terminal; prints what the checks found."""
import os
import pty
import select
import sys
import time


def read_until(fd, wanted, seconds=120.0):
    """What kvx writes until `wanted` appears; a kvx that hangs is given up
    after `seconds`."""
    seen = b""
    end = time.time() + seconds
    while wanted not in seen and time.time() < end:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
    return seen


def main():
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(sys.argv[1], [sys.argv[1]])
    read_until(fd, b">> ")
    os.write(fd, b"for k = 1:2\n")
    read_until(fd, b".. ")
    os.write(fd, b"disp(k * 100")
    time.sleep(0.2)
    os.write(fd, b"\x03")
    read_until(fd, b">> ")
    os.write(fd, b"disp(41 + 1)\n")
    out = read_until(fd, b"42")
    # The cleared lines never ran: no 100 or 200, no error.
    ran = b"100" in out or b"200" in out or b"rror" in out
    print("after Ctrl+C:", "42" if b"42" in out else "nothing", "ran" if ran else "cleared")
    # Ctrl+D at the next prompt, as one types it: sent while kvx is still
    # printing, before its line editor takes the terminal again, the
    # terminal's end-of-file can be lost in the change of mode.
    if b">> " not in out.partition(b"42")[2]:
        read_until(fd, b">> ")
    os.write(fd, b"\x04")
    print("exit:", wait_exit(pid))


def wait_exit(pid, seconds=120.0):
    """kvx's exit code; a kvx still running after `seconds` is killed and
    reported as hung."""
    end = time.time() + seconds
    while time.time() < end:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.05)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    return "hung"


main()
