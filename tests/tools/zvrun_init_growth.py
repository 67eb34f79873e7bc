"""zvrun's ":draw" of an application whose variables each have an initial
value: every variable gets its value, and four times the
variables take about four times as long (each initial value's run once
walked every record and every variable, sixteen times as long). Prints
what the checks found."""
import os
import resource
import subprocess
import sys
import tempfile


def application(path, n):
    with open(path, "w") as out:
        out.write('title "Many"\n')
        out.write("variable first = 7\n")
        for k in range(n):
            out.write("variable v%d = %d\n" % (k, k))
        out.write('figure "F"\n')
        out.write("draw plot(1:3, [first 2 3])\n")


def cpu_seconds(zvrun, path, command):
    """Best processor seconds of three runs of zvrun with the command."""
    best = None
    for _ in range(3):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        done = subprocess.run([zvrun, path, "-e", command], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, check=False)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        seconds = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        best = seconds if best is None else min(best, seconds)
    return best, done


def main():
    zvrun = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        times = {}
        for n in (4000, 16000):
            path = os.path.join(folder, "many%d.zv" % n)
            application(path, n)
            seconds, done = cpu_seconds(zvrun, path, ":draw\n:vars")
            lines = done.stdout.decode().splitlines()
            print("listed %d, first %s, last %s, rc %d" %
                  (len(lines), lines[0], lines[-1], done.returncode))
            times[n] = max(seconds, 1e-2)
        ratio = times[16000] / times[4000]
        print("in proportion" if ratio < 5 else
              "%.3f s, then %.3f s" % (times[4000], times[16000]))


main()
