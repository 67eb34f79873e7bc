"""zvrun's ":draw" and ":vars" over an application of many variables: the
listing names every variable, and four times the variables take about four
times as long. Without options the variables have no value (each variable
was found again from the first one for its listing: sixteen times as long);
with --initial-values each has one, whose init handler runs at the first
draw (every handler run walked all records and all variables). With --eval
the command line makes that many engine variables by eval in a loop and
reads them back the same way (each new name was compared with all the
others).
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
    by_eval = "--eval" in sys.argv[2:]
    small, large = (10000, 40000) if by_eval else (4000, 16000) if initial_values else (5000, 20000)
    with tempfile.TemporaryDirectory() as folder:
        times = {}
        for n in (small, large):
            path = os.path.join(folder, "many%d.zv" % n)
            application(path, 0 if by_eval else n, initial_values)
            command = (("for k = 1:%d, eval(sprintf('v%%d = k;', k)); end\n"
                        "s = 0; for k = 1:%d, s = s + eval(sprintf('v%%d', k)); end\n"
                        "disp(s), disp(v%d)") % (n, n, n)
                       if by_eval else ":draw\n:vars")
            seconds, done = cpu_seconds(zvrun, path, command)
            lines = done.stdout.decode().splitlines()
            if by_eval:
                print("sum %s, last %s, rc %d" %
                      (" ".join(lines[0].split()), " ".join(lines[-1].split()), done.returncode))
            else:
                print("listed %d, first %s, last %s, rc %d" %
                      (len(lines), lines[0], lines[-1], done.returncode))
            times[n] = max(seconds, 1e-2)
        ratio = times[large] / times[small]
        print("in proportion" if ratio < 5 else
              "%.3f s, then %.3f s" % (times[small], times[large]))


main()
