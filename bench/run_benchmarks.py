#!/usr/bin/env python3
"""Runs the benchmarks and prints one table: figure, ours, reference, ratio.

Each ratio comes from one run with its two sides interleaved (ours, then the
reference, then ours again, in alternating order), so that a machine that
gets busier half-way does not decide it. Medians are reported.
Called by scripts/bench, which builds the tree and starts the backend.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser()
parser.add_argument('--build', required=True)
parser.add_argument('--base-url', required=True)
parser.add_argument('--rounds', type=int, default=7)
parser.add_argument('--markdown')
args = parser.parse_args()

build = os.path.abspath(args.build)
scratch = tempfile.mkdtemp(prefix='qorvan-bench-')
home = os.path.join(scratch, 'home')
os.makedirs(home)
# A home of its own: no keyring, no earlier session, no cached documents.
base_env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, 'data'),
                XDG_CACHE_HOME=os.path.join(home, 'cache'), XDG_CONFIG_HOME=os.path.join(home, 'config'))
gui_env = dict(base_env, QT_QPA_PLATFORM='xcb', QORVAN_QUIT_AFTER_FIRST_FRAME='1')
offscreen_env = dict(base_env, QT_QPA_PLATFORM='offscreen', QT_QUICK_BACKEND='software',
                     QORVAN_BENCH_LOG_TO_STDOUT='1')
rows = []

START_NOTES = """
### What the start-up rows measure

Each side is a fresh process under Xvfb, with a home folder of its own, in
the D-Bus session that `scripts/bench` starts, both drawing with Qt Quick's
software scene graph. The time runs from just before the harness spawns the
process (`/usr/bin/time` around it) to the moment the window's first frame
is swapped, stamped by the process itself in the `frameSwapped` handler
(`QORVAN_FIRST_FRAME_STAMP`); the process then quits.

- **Ours**: the release build of the application, `--base-url` the
  stand-in backend on loopback, as a learner starts it: it chooses the
  software scene graph itself (no GPU here), waits for its probe of the
  backend (answered), then draws the splash (the logo, the title, the
  spinner). No stored session, so the keychain is read only after the frame.
- **Reference**: `bench/bare_window`, a 400 × 780 `Window` of the same
  colour with nothing in it, loaded by a `QQmlApplicationEngine`, with
  `QT_QUICK_BACKEND=software`; the same first-frame hook.
- Peak RSS: `/usr/bin/time`'s maximum resident size of the same runs.

### What the in-process rows measure

QtTest benchmarks (`bench/`), linked with the application's code, on the
offscreen platform with the software scene graph; each figure is the median
per iteration (or, where named, of 30 rounds).

- **fetchExams / fetchTutorials, body to list**: ours, what the provider
  does once a response's bytes are in: decode the body of a 1000-item page,
  write its log lines (to a file, as the application's standard output
  would be) and make the list it stores (for tutorials, each record with its
  three lines). The reference: `QJsonDocument::fromJson` of the same bytes
  and the "results" array taken out, nothing else.
- **List views, second notification**: the list screen on a 400 × 780
  window over a page of 1000, then another page of 1000 arriving: for the
  exams, the model taking the new list and the view laid out again; for the
  tutorials, a real fetch over loopback, timed from the provider's second
  notification (where the rows change) to the view laid out and a frame
  grabbed. No reference.
- **Read aloud**: the timed exam on a 400 × 780 window against a loopback
  server; from the R key press to the speech engine's state turning Speaking
  (the flite engine, playing into a PulseAudio server of the run's own,
  `tests/support/with-sound-server`, whose one output is a null sink); R
  again stops it; 21 presses a run, the first of which loads the engine's
  component, as the first reading does in the application.
- **My Attempts, the practice card**: a fresh run on My Attempts before the
  history came: from the provider putting the history of 1000 attempts × 50
  answers in place to the end of the first frame that shows the practice
  card (the list updated, the deck built off the GUI thread, the card laid
  out and drawn); 7 runs.
- **Progress chart**: a frame of a phone-sized window (`grabWindow()` after
  the chart moved by a pixel, so the chart's area is repainted) with the
  chart of 50 points, against the same frame with the chart's card, texts and
  grid but no plot; and a frame after the points change (the paths made
  again).
"""


def interleave(rounds, sides):
    """Runs each side once per round, the order alternating; returns lists."""
    results = {name: [] for name in sides}
    names = list(sides)
    for r in range(rounds):
        for name in (names if r % 2 == 0 else list(reversed(names))):
            results[name].append(sides[name]())
    return results


def timed_process(command, env):
    """Process start to its first frame (ms), its peak resident size (MB), and
    the wall time of the whole run, its end included (ms). The process writes
    the moment of its first frame's swap (CLOCK_MONOTONIC, the clock of
    time.monotonic_ns) to the file named by QORVAN_FIRST_FRAME_STAMP."""
    report = os.path.join(scratch, 'time.txt')
    stamp = os.path.join(scratch, 'first-frame.txt')
    if os.path.exists(stamp):
        os.remove(stamp)
    start = time.monotonic_ns()
    subprocess.run(['/usr/bin/time', '-f', '%M', '-o', report] + command,
                   env=dict(env, QORVAN_FIRST_FRAME_STAMP=stamp),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    wall = (time.monotonic_ns() - start) / 1e6
    with open(stamp) as f:
        first_frame = (int(f.read()) - start) / 1e6
    with open(report) as f:
        rss_kb = int(f.read().split()[-1])
    return first_frame, rss_kb / 1024, wall


def qtest_ms(binary, function):
    """Milliseconds per iteration of one QBENCHMARK function; the log lines
    go to a file, as the application's standard output would."""
    out = os.path.join(scratch, 'result.txt')
    with open(os.path.join(scratch, 'stdout.log'), 'wb') as log:
        subprocess.run([os.path.join(build, 'bench', binary), function, '-minimumtotal', '300',
                        '-o', out + ',txt'], env=offscreen_env, stdout=log, stderr=subprocess.STDOUT, check=True)
    text = open(out).read()
    m = re.search(r'RESULT-MEDIAN [^:]*: ([0-9.]+) ms', text)
    if m:
        return float(m.group(1))
    m = re.search(r'([0-9.]+) msecs per iteration', text)
    if not m:
        sys.exit(f'{binary} {function}: no result\n{text}')
    return float(m.group(1))


def add(figure, ours, reference, unit, target, ratio=None, met=None, difference=False):
    """A row; `difference`: the target is on ours minus the reference, which
    the ratio column then shows instead of the ratio."""
    if difference:
        ratio = f'{ours - reference:+.1f} {unit}'
    elif ratio is None and reference:
        ratio = ours / reference
    rows.append((figure, ours, reference, unit, ratio, target, met))


def med(values):
    return statistics.median(values)


# Start-up and memory: the application against the backend on loopback,
# and a bare Qt Quick window of the same size.
app = [os.path.join(build, 'src', 'qorvan'), '--base-url', args.base_url]
bare = [os.path.join(build, 'bench', 'bare_window')]
timed_process(app, gui_env)  # warm the file cache for both
timed_process(bare, gui_env)
# Both the application and the reference draw with the software scene graph
# (which the application chooses where the machine has no GPU, see
# chooseSceneGraph, as on this one): like against like. The bare window with
# Qt's default (OpenGL, here on Mesa's llvmpipe) is timed beside them, for
# information.
sw_env = dict(gui_env, QT_QUICK_BACKEND='software')
start = interleave(args.rounds, {'ours': lambda: timed_process(app, gui_env),  # it chooses software itself
                                 'bare_sw': lambda: timed_process(bare, sw_env),
                                 'bare_gl': lambda: timed_process(bare, gui_env)})
ours_ms, bare_ms = med([f for f, _, _ in start['ours']]), med([f for f, _, _ in start['bare_sw']])
add('Start-up: process start to the first frame (the probe of the backend on loopback awaited before the window), '
    'vs the bare window; both the software scene graph', ours_ms, bare_ms, 'ms', '≤ 1.1 ×',
    met=ours_ms <= 1.1 * bare_ms)
ours_wall, bare_wall = med([w for _, _, w in start['ours']]), med([w for _, _, w in start['bare_sw']])
add('(for information) the same runs, start to exit', ours_wall, bare_wall, 'ms', '—', met=None)
ours_mb, bare_mb = med([m for _, m, _ in start['ours']]), med([m for _, m, _ in start['bare_sw']])
add('(for information) peak RSS of the same runs, up to the first frame', ours_mb, bare_mb, 'MB', '—', met=None)
bare_gl_ms = med([f for f, _, _ in start['bare_gl']])
add('(for information) start-up against the bare window with Qt\'s default scene graph (OpenGL on llvmpipe)',
    ours_ms, bare_gl_ms, 'ms', '—', met=None)

# In-process figures.
for binary, figure, function, reference, target_ratio in [
        ('bench_exams', 'fetchExams, 1000 exams, body to list (logs to a file)', 'fromResponseBody', 'qtParseOnly',
         2.0),
        ('bench_tutorials', 'fetchTutorials, 1000 tutorials, body to list (logs to a file)', 'fromResponseBody',
         'qtParseOnly', 4.0)]:
    pair = interleave(args.rounds, {'ours': lambda: qtest_ms(binary, function),
                                    'ref': lambda: qtest_ms(binary, reference)})
    o, r = med(pair['ours']), med(pair['ref'])
    add(figure + ' vs QJsonDocument::fromJson', o, r, 'ms', f'≤ {target_ratio:g} ×', met=o <= target_ratio * r)

for binary, figure, function in [('bench_exams', 'Exam list, 1000 rows: second notification to laid out',
                                  'listViewAfterSecondNotification'),
                                 ('bench_tutorials', 'Tutorial list, 1000 rows: second notification to frame',
                                  'listViewAfterSecondNotification')]:
    values = [qtest_ms(binary, function) for _ in range(max(3, args.rounds // 2))]
    o = med(values)
    add(figure, o, None, 'ms', '< 16 ms', met=o < 16)

# The attempts list's progress chart, 50 points, on the software scene graph: a
# whole frame of a phone-sized window with it, against the same frame with
# the chart's card but no plot; and a frame after new points (paths made again).
pair = interleave(args.rounds, {'ours': lambda: qtest_ms('bench_progress_chart', 'frameWithChart'),
                                'ref': lambda: qtest_ms('bench_progress_chart', 'frameWithoutPlot')})
o, r = med(pair['ours']), med(pair['ref'])
add('Progress chart, 50 points: a frame (software scene graph) vs the frame without the plot', o, r, 'ms', '< 16 ms',
    met=o < 16)
o = med([qtest_ms('bench_progress_chart', 'frameAfterNewPoints') for _ in range(max(3, args.rounds // 2))])
add('Progress chart, 50 points: new points to frame (software scene graph)', o, None, 'ms', '< 16 ms', met=o < 16)

# The practice deck from 1000 attempts x 50 answers, built on a thread of its
# own; its memory (resident peak over the size before, sampled during the
# build); My Attempts with that history, from ExamProvider's second
# notification to the next frame drawn.
o = med([qtest_ms('bench_practice', 'deckOnItsOwnThread') for _ in range(max(3, args.rounds // 2))])
add('Practice deck, 1000 attempts × 50 answers: built off the GUI thread', o, None, 'ms', '≤ 200 ms', met=o <= 200)


def practice_memory_mb():
    out = os.path.join(scratch, 'result.txt')
    with open(os.path.join(scratch, 'stdout.log'), 'wb') as log:
        subprocess.run([os.path.join(build, 'bench', 'bench_practice'), 'deckMemory', '-o', out + ',txt'],
                       env=offscreen_env, stdout=log, stderr=subprocess.STDOUT, check=True)
    m = re.search(r'peak-rss-growth: ([0-9.]+) MB', open(out).read())
    if not m:
        sys.exit('bench_practice deckMemory: no result')
    return float(m.group(1))


o = med([practice_memory_mb() for _ in range(max(3, args.rounds // 2))])
add('Practice deck, 1000 attempts × 50 answers: resident size growth while it is built', o, None, 'MB', '≤ 20 MB',
    met=o <= 20)
o = med([qtest_ms('bench_practice', 'attemptsScreenAfterSecondNotification') for _ in range(max(3, args.rounds // 2))])
add('My Attempts with 1000 attempts × 50 answers: second notification to the next frame', o, None, 'ms', '≤ 16 ms',
    met=o <= 16)
o = med([qtest_ms('bench_practice', 'practiceCardFromTheHistory') for _ in range(max(3, args.rounds // 2))])
add('My Attempts with 1000 attempts × 50 answers: the history in place to the practice card drawn (its deck built off '
    'the GUI thread)', o, None, 'ms', '≤ 200 ms', met=o <= 200)
o = med([qtest_ms('bench_practice', 'historyFreed') for _ in range(max(3, args.rounds // 2))])
add('(for information) dropping the replaced history of 1000 × 50 on the thread that holds it last', o, None, 'ms', '—')

# Reading aloud: R on the timed exam to the engine speaking (flite), into a
# sound server of the run's own whose one output is a null sink.
def read_aloud_ms():
    with open(os.path.join(scratch, 'stdout.log'), 'wb') as log:
        out = subprocess.run([os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'support',
                                           'with-sound-server'), os.path.join(build, 'bench', 'bench_read_aloud')],
                             env=offscreen_env, stdout=subprocess.PIPE, stderr=log, check=True).stdout.decode()
    m = re.search(r'R to Speaking: median ([0-9.]+) ms', out)
    if not m:
        sys.exit(f'bench_read_aloud: no result\n{out}')
    return float(m.group(1))


o = med([read_aloud_ms() for _ in range(max(3, args.rounds // 2))])
add('Read aloud on the timed exam: R pressed to the speech engine Speaking (flite, a null sound output), median of 21 '
    'presses', o, None, 'ms', '≤ 300 ms', met=o <= 300)

# The PDF page: its rows come from bench/pdf_rows.py.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pdf_rows  # noqa: E402

pdf_rows.pdf_rows(build, args.rounds, base_env, add)

# Memory where the learner is, and a long session: bench/memory_rows.py.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import memory_rows  # noqa: E402

memory_rows.run(build, args.rounds, add, interleave, leaks_build=os.environ.get('QORVAN_BENCH_LEAKS_BUILD'))

header = '| Figure | Ours | Reference | Ratio (or difference) | Target | Met |\n|---|---|---|---|---|---|\n'
lines = []
for figure, ours, ref, unit, ratio, target, met in rows:
    ref_text = f'{ref:.1f} {unit}' if ref is not None else '—'
    ratio_text = ratio if isinstance(ratio, str) else (f'{ratio:.2f} ×' if ratio is not None else '—')
    met_text = '—' if met is None else ('yes' if met else 'no')
    lines.append(f'| {figure} | {ours:.1f} {unit} | {ref_text} | {ratio_text} | {target} | {met_text} |')
table = header + '\n'.join(lines) + '\n'
print(table)
if args.markdown:
    with open(args.markdown, 'w') as f:
        f.write('# Benchmarks\n\nThe latest table from `scripts/bench` '
                f'({args.rounds} rounds, {time.strftime("%Y-%m-%d")}, '
                f'{os.cpu_count()} cores, load {os.getloadavg()[0]:.1f} at the end):\n\n')
        f.write(table)
        f.write(START_NOTES)
        f.write(pdf_rows.NOTES)
        f.write(memory_rows.NOTES)
