#!/usr/bin/env python3
"""Start-up of several builds side by side, for weighing one change.

Each round starts every side once, the order alternating, as
run_benchmarks.py does (a fresh process, a home of its own, /usr/bin/time
around it, quit after the first frame); for each side it prints the median
time from the spawn to the first frame's swap (QORVAN_FIRST_FRAME_STAMP),
the median processor time of all the process's threads by then
(QORVAN_FIRST_FRAME_CPU, which the machine's load moves less) and, against
the first side, the median of the rounds' differences with a bootstrap 95 %
interval. With --task-clock each round also runs every side under
`perf stat -e task-clock` (the whole run, its end included).
Called by scripts/bench-startup, which starts the backend, Xvfb and D-Bus.

    startup_pairs.py --base-url URL [--rounds 41] [--cpus 10-12] NAME=COMMAND...

"@URL" in a COMMAND is the backend's base URL; a NAME that starts with
"bare" runs with QT_QUICK_BACKEND=software (the bare window does not choose).
"""
import argparse
import os
import random
import shlex
import statistics
import subprocess
import tempfile
import time

parser = argparse.ArgumentParser()
parser.add_argument('--base-url', required=True)
parser.add_argument('--rounds', type=int, default=41)
parser.add_argument('--cpus', help='taskset list for every run, e.g. 10-12')
parser.add_argument('--task-clock', action='store_true')
parser.add_argument('sides', nargs='+', metavar='NAME=COMMAND')
args = parser.parse_args()

sides = {}
for side in args.sides:
    name, command = side.split('=', 1)
    sides[name] = shlex.split(command.replace('@URL', args.base_url))
scratch = tempfile.mkdtemp(prefix='qorvan-startup-')
home = os.path.join(scratch, 'home')
os.makedirs(home)
env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, 'data'), XDG_CACHE_HOME=os.path.join(home, 'cache'),
           XDG_CONFIG_HOME=os.path.join(home, 'config'), QT_QPA_PLATFORM='xcb', QORVAN_QUIT_AFTER_FIRST_FRAME='1')
pin = ['taskset', '-c', args.cpus] if args.cpus else []


def run(name, task_clock=False):
    side_env = dict(env)
    if name.startswith('bare'):
        side_env['QT_QUICK_BACKEND'] = 'software'
    stamp, cpu, report = (os.path.join(scratch, f) for f in ('stamp', 'cpu', 'report'))
    for f in (stamp, cpu):
        if os.path.exists(f):
            os.remove(f)
    side_env.update(QORVAN_FIRST_FRAME_STAMP=stamp, QORVAN_FIRST_FRAME_CPU=cpu)
    wrapper = (['perf', 'stat', '-x,', '-e', 'task-clock', '-o', report] if task_clock
               else ['/usr/bin/time', '-f', '%M', '-o', report])
    start = time.monotonic_ns()
    subprocess.run(pin + wrapper + sides[name], env=side_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)
    if task_clock:
        return next(float(line.split(',')[0]) for line in open(report) if 'task-clock' in line)
    return (int(open(stamp).read()) - start) / 1e6, int(open(cpu).read()) / 1e6


names = list(sides)
frame = {n: [] for n in names}
cpu = {n: [] for n in names}
clock = {n: [] for n in names}
for n in names:  # the file cache warmed for every side
    run(n)
for r in range(args.rounds):
    order = names if r % 2 == 0 else names[::-1]
    for n in order:
        f, c = run(n)
        frame[n].append(f)
        cpu[n].append(c)
    if args.task_clock:
        for n in order:
            clock[n].append(run(n, task_clock=True))


def paired(a, b):
    d = [x - y for x, y in zip(a, b)]
    boots = sorted(statistics.median(random.choices(d, k=len(d))) for _ in range(2000))
    return f'{statistics.median(d):+.2f} ms (95 % {boots[50]:+.2f} to {boots[1949]:+.2f})'


for n in names:
    line = (f'{n}: first frame {statistics.median(frame[n]):.1f} ms, processor time by then '
            f'{statistics.median(cpu[n]):.1f} ms')
    if args.task_clock:
        line += f', task-clock {statistics.median(clock[n]):.1f} ms'
    print(line + f' ({args.rounds} rounds)')
for n in names[1:]:
    print(f'{n} - {names[0]}: first frame {paired(frame[n], frame[names[0]])}, '
          f'processor time {paired(cpu[n], cpu[names[0]])}')
