"""zvrun's ":draw" and ":vars" over an application of many variables: the
listing names every variable, and four times the variables take about four
times the work. Without options the variables have no value (each variable
was found again from the first one for its listing: sixteen times the work);
with --initial-values each has one, whose init handler runs at the first
draw (every handler run walked all records and all variables). With --eval
the command line makes that many engine variables by eval in a loop and
reads them back the same way (each new name was compared with all the
others). With --second-instance a second application, loaded after the one
of many variables (with values), runs a key handler a quarter as many times
(each run sought the second one's instance header past all the first one's
records, several times). With --keys the application of many variables
(with values) and a key handler takes as many presses of a key it has no
handler for, after a few of its own, on standard input (each press sought
its handler past all the variables' records). With --prompt-lines that many command lines on
standard input each make one engine variable (each line looked at every
variable of the workspace for one to drop).
The work is what zvrun's ":work" reports at the end: the steps of the
engine's and framework's searches and walks, a count that no other load on
the machine changes. Prints what the checks found."""
import os
import subprocess
import sys
import tempfile


KEY_HANDLER = ("variable a = 1\n"
               "function {@\nfunction a = counted(a)\n  a = a + 1;\nendfunction\n@}\n")


def application(path, n, initial_values, keys=False):
    with open(path, "w") as out:
        out.write('title "Many"\n')
        out.write("variable first = 7\n")
        for k in range(n):
            out.write("variable v%d = %d\n" % (k, k) if initial_values else "variable v%d\n" % k)
        if keys:
            out.write(KEY_HANDLER)
        out.write('figure "F"\n')
        if initial_values:
            out.write("draw plot(1:3, [first 2 3])\n")
        if keys:
            out.write('keydown "a" a = counted(a)\n')


def run_counted(zvrun, path, command, lines=None):
    """Runs zvrun with the command, or with the lines on standard input, and
    ":work" after them; returns its work steps and the run with the ":work"
    line taken off its output."""
    if lines is None:
        arguments = [zvrun, path, "-e", command, "-e", ":work"]
    else:
        arguments = [zvrun, path]
        lines = lines + b":work\n"
    done = subprocess.run(arguments, input=lines, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=False)
    out = done.stdout.decode().splitlines()
    steps = 0
    if out and out[-1].startswith("work "):
        steps = int(out.pop().split()[1])
    return steps, done.returncode, out


def second_application(path):
    """An application of one variable, counting the keys "a"."""
    with open(path, "w") as out:
        out.write('title "Second"\nvariable a = 1\n')
        out.write("function {@\nfunction a = counted(a)\n  a = a + 1;\nendfunction\n@}\n")
        out.write('figure "S"\ndraw plot(1:3, [a 2 3])\nkeydown "a" a = counted(a)\n')


def main():
    zvrun = sys.argv[1]
    mode = sys.argv[2] if len(sys.argv) > 2 else ""
    small, large = {"": (5000, 20000), "--initial-values": (4000, 16000),
                    "--eval": (10000, 40000), "--second-instance": (4000, 16000),
                    "--prompt-lines": (15000, 60000), "--keys": (4000, 16000)}[mode]
    with tempfile.TemporaryDirectory() as folder:
        second = os.path.join(folder, "second.zv")
        second_application(second)
        work = {}
        for n in (small, large):
            path = os.path.join(folder, "many%d.zv" % n)
            application(path, 0 if mode in ("--eval", "--prompt-lines") else n, mode != "",
                        mode == "--keys")
            lines = None
            if mode == "--prompt-lines":
                command = ""
                lines = "".join("v%d = %d;\n" % (k, k) for k in range(1, n + 1))
                lines = (lines + "disp(v1 + v%d), disp(v%d)\n" % (n, n)).encode()
            elif mode == "--eval":
                command = ("for k = 1:%d, eval(sprintf('v%%d = k;', k)); end\n"
                           "s = 0; for k = 1:%d, s = s + eval(sprintf('v%%d', k)); end\n"
                           "disp(s), disp(v%d)") % (n, n, n)
            elif mode == "--second-instance":
                command = ":load %s\n:draw\n%s:vars" % (second, ":keydown a\n" * (n // 4))
            elif mode == "--keys":
                command = ""
                lines = (":draw\n%s%s:vars\n" % (":keydown a\n" * 10, ":keydown x\n" * n)).encode()
            else:
                command = ":draw\n:vars"
            steps, rc, lines = run_counted(zvrun, path, command, lines)
            if mode in ("--eval", "--prompt-lines"):
                print("sum %s, last %s, rc %d" %
                      (" ".join(lines[0].split()), " ".join(lines[-1].split()), rc))
            else:
                print("listed %d, first %s, last %s, rc %d" % (len(lines), lines[0], lines[-1], rc))
            work[n] = max(steps, 1)
        # Four times the variables take four times the steps in proportion
        # and sixteen times when each step looks at all before it: the bound
        # is the geometric middle.
        ratio = work[large] / work[small]
        print("in proportion" if ratio < 8 else
              "%d steps, then %d steps" % (work[small], work[large]))


main()
