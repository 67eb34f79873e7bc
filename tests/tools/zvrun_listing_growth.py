"""zvrun's ":draw" and ":vars" over an application of many variables: the
listing names every variable, and four times the variables take about four
times as long. Without options the variables have no value (each variable
was found again from the first one for its listing: sixteen times as long);
with --initial-values each has one, whose init handler runs at the first
draw (every handler run walked all records and all variables).
Prints what the checks found."""
import os
import resource
import subprocess
import sys
import tempfile


def application(path, n, initial_values):
    with open(path, "w") as out:
        out.write('title "Many"\n')
        out.write("variable first = 7\n")
        for k in range(n):
            out.write("variable v%d = %d\n" % (k, k) if initial_values else "variable v%d\n" % k)
        out.write('figure "F"\n')
        if initial_values:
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
    initial_values = "--initial-values" in sys.argv[2:]
    small, large = (4000, 16000) if initial_values else (5000, 20000)
    with tempfile.TemporaryDirectory() as folder:
        times = {}
        for n in (small, large):
            path = os.path.join(folder, "many%d.zv" % n)
            application(path, n, initial_values)
            seconds, done = cpu_seconds(zvrun, path, ":draw\n:vars")
            lines = done.stdout.decode().splitlines()
            print("listed %d, first %s, last %s, rc %d" %
                  (len(lines), lines[0], lines[-1], done.returncode))
            times[n] = max(seconds, 1e-2)
        ratio = times[large] / times[small]
        print("in proportion" if ratio < 5 else
              "%.3f s, then %.3f s" % (times[small], times[large]))


main()
