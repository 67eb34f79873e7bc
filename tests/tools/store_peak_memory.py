"""The peak resident size of kvx and zvrun runs that store large values:
a stored array is held once, not once on the data stack and again in its
variable. Each case's peak (the child's own ru_maxrss) less that of a run
storing a scalar must stay within the number of 80 MB copies given, with
room for the rest. Prints one line per case."""
import os
import subprocess
import sys

COPY_KB = 80 * 1000 * 1000 // 1024  # an array of 10^7 doubles
CASES = [
    # text, copies that must hold it (the old peaks were 2 and 3)
    ("x = zeros(1, 1e7);", 1.5),
    ("x = zeros(1, 1e7); y = x; y(1) = 1;", 2.5),
]


def peak_kb(program, text):
    child = subprocess.Popen([program, "-e", text], stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    err = child.stderr.read()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit("%s -e %r failed: %s" % (program, text, err.decode(errors="replace")))
    return usage.ru_maxrss


def main():
    for program in sys.argv[1:]:
        name = os.path.basename(program)
        base = peak_kb(program, "x = 1;")
        for text, copies in CASES:
            extra = peak_kb(program, text) - base
            verdict = "ok" if extra < copies * COPY_KB else "too large"
            print("%s %s %s" % (name, text, verdict))
            if verdict != "ok":
                print("  peak %d KB above the scalar run's; at most %d KB"
                      % (extra, copies * COPY_KB))


main()
