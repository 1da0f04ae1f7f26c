"""The memory rows of the benchmark table: the resident size of the real
application where the learner is, driven through its window by
bench/session_driver.py, against a stand-in backend of its own (a
throw-away data folder, with the handbook). Called by run_benchmarks.py
with its `add` and `interleave`.

Resident size (RSS) is what /proc/PID/smaps_rollup sums: every page the
process has mapped and touched, its own and those it shares with others
(libraries), read once the screen has stopped changing and 3 s more have
passed. Both sides draw with Qt Quick's software scene graph
(QT_QUICK_BACKEND=software), under the same X server.
"""
import os
import re
import shutil
import statistics
import sys
import time

import session_driver as driver

NOTES = """
### What the memory rows measure

RSS is `Rss` of `/proc/PID/smaps_rollup`: every page the process has mapped
and touched, its own and those it shares (libraries), read once the window
has stopped changing (screenshots through `import`) and 3 s more have passed.
Both sides run under the same Xvfb with the software scene graph, each with a
home folder and a D-Bus session of its own. The application is the release
build's own executable, unchanged, driven through its window by
`bench/session_driver.py` (xdotool keys: the phone field, Tab, Return,
Page Down, Escape) against a stand-in backend of its own (a throw-away data
folder, the handbook drawn). Its keyring cannot open a prompt, so each run
signs in and keeps the token for the run only.

- **Home screen**: ours, signed in as the demo learner on the hub, in a home
  folder where an earlier run has already shown the welcome popup; the
  reference, `bench/bare_window` (an empty window of the same size), sampled
  the same way. The two alternate, one run each per round.
- **Tutorial list**: in the same runs, the list sampled before the handbook's
  row is tapped, then after the handbook (downloaded afresh, no cached copy)
  was shown and closed with Escape.
- **Long session**: one run: sign-in, 50 times the handbook's row, Return,
  20 × Page Down (a view's height each), Escape; then 20 times the three-
  question "Quick Check" (Start, the first answer of each question, Submit,
  the result's OK); then the tutorial list. The first sample is on the list
  after the first round, the last on the list at the end.
- **Leak check**: the same session in the `./test` build (AddressSanitizer
  with its leak checker), ended with Ctrl+Q; a report counts unless
  `bench/lsan-session.supp` suppresses it (only reports wholly inside
  libraries, each with its reason).
"""

SETTLE_SECONDS = 3
LONG_ROUNDS = 50
LONG_EXAMS = 20
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Leak reports that lie wholly inside libraries, each with its reason.
LEAK_SUPPRESSIONS = os.path.join(SOURCE_DIR, 'bench', 'lsan-session.supp')


def _say(text):
    print(f'memory: {text}', file=sys.stderr, flush=True)


def _home_and_list(build, backend, home, scratch, n):
    """One run of the application: sign-in, the hub (sampled), the tutorial
    list (sampled), the handbook downloaded and shown, closed, the list
    again (sampled)."""
    # The document is downloaded afresh in every run: no cached copy.
    shutil.rmtree(os.path.join(home, 'Documents'), ignore_errors=True)
    app = driver.App([os.path.join(build, 'src', 'qorvan'), '--base-url', backend.base_url], driver.app_env(home),
                     os.path.join(scratch, f'app-{n}.log'))
    try:
        driver.sign_in(app, backend)
        time.sleep(SETTLE_SECONDS)
        hub = app.rss_mb()
        driver.open_tutorials(app, backend)
        time.sleep(SETTLE_SECONDS)
        before = app.rss_mb()
        driver.open_handbook(app, first_visit_of_list=True)
        driver.go_back(app)
        time.sleep(SETTLE_SECONDS)
        after = app.rss_mb()
        if app.quit() != 0:
            raise driver.DriverError(f'the application failed; see {app.log_path}')
        return hub, before, after
    finally:
        app.kill()


def _bare(build, n, scratch, home):
    window = driver.App([os.path.join(build, 'bench', 'bare_window')], driver.app_env(home),
                        os.path.join(scratch, f'bare-{n}.log'), title='')
    try:
        window.window.settle()
        time.sleep(SETTLE_SECONDS)
        return window.rss_mb()
    finally:
        window.kill()


def leak_reports(log_path, own_code):
    """The leak reports LeakSanitizer wrote at the end of a run (those not
    suppressed), each a list of lines (its kind and size, then its stack),
    and those of them with a frame in the application's own code (a path
    under one of `own_code`). Qt's libraries have no frame pointers, so a
    stack is whole only with the slow unwinder (fast_unwind_on_malloc=0)."""
    with open(log_path, encoding='utf-8', errors='replace') as f:
        text = f.read()
    reports = [block.strip().splitlines()
               for block in re.findall(r'^((?:Direct|Indirect) leak of .*?)(?:\n\s*\n|\Z)', text, re.S | re.M)]
    ours = [r for r in reports if any(any(root in line for root in own_code) for line in r[1:])]
    return reports, ours


def _session_with_leak_check(leaks_build, backend, scratch):
    """The long session once more, in the build with AddressSanitizer's leak
    checker (the ./test build), which reports at the application's exit.
    Returns how many reports it wrote that the suppressions let through."""
    home = os.path.join(scratch, 'leaks-home')
    log = os.path.join(scratch, 'leaks.log')
    env = driver.app_env(home, {
        # atexit: the allocator's statistics, printed at exit after the leak
        # check has found nothing (which itself prints nothing).
        # fast_unwind_on_malloc=0: whole stacks. Most libraries (glib, Qt's)
        # have no frame pointers, where the fast unwinder stops or strays
        # into "an unknown module"; a report's stack is what shows whether it
        # lies wholly inside libraries, and what a suppression can name.
        'ASAN_OPTIONS': 'detect_leaks=1:atexit=1:fast_unwind_on_malloc=0',
        'LSAN_OPTIONS': f'suppressions={LEAK_SUPPRESSIONS}:print_suppressions=1',
        'UBSAN_OPTIONS': 'print_stacktrace=1'})
    app = driver.App([os.path.join(leaks_build, 'src', 'qorvan'), '--base-url', backend.base_url], env, log)
    try:
        driver.long_session(app, backend, LONG_ROUNDS, LONG_EXAMS, 0, report=_say)
        code = app.quit(timeout=600)
    finally:
        app.kill()
    text = open(log, encoding='utf-8', errors='replace').read()
    checked = 'AddressSanitizer exit stats' in text or 'ERROR: LeakSanitizer: detected memory leaks' in text
    if not checked or 'ERROR: AddressSanitizer' in text or 'runtime error' in text:
        raise driver.DriverError(f'the sanitizer build did not end cleanly (exit code {code}); see {log}')
    reports, ours = leak_reports(log, [os.path.join(SOURCE_DIR, 'src') + '/', os.path.join(leaks_build, 'src') + '/'])
    _say(f'leak check: exit code {code}, {len(reports)} reports not suppressed, {len(ours)} naming our code')
    for report in reports:
        _say('\n  '.join(report))
    return len(reports)


def _long_session_rows(build, backend, scratch, add, leaks_build):
    _say(f'the long session: {LONG_ROUNDS} rounds of the handbook, {LONG_EXAMS} exams')
    app = driver.App([os.path.join(build, 'src', 'qorvan'), '--base-url', backend.base_url],
                     driver.app_env(os.path.join(scratch, 'session-home')), os.path.join(scratch, 'session.log'))
    try:
        samples = driver.long_session(app, backend, LONG_ROUNDS, LONG_EXAMS, SETTLE_SECONDS, report=_say)
        if app.quit(timeout=120) != 0:
            raise driver.DriverError(f'the application failed; see {app.log_path}')
    finally:
        app.kill()
    first = samples['after the first round']
    end = samples['at the end, on the tutorial list']
    add(f'Long session, one run: {LONG_ROUNDS} × (the handbook opened, 20 × Page Down, closed), then '
        f'{LONG_EXAMS} exams taken and their results dismissed: RSS on the tutorial list at the end vs after the '
        'first round', end, first, 'MB', '≤ + 5 MB', met=end - first <= 5, difference=True)
    add(f'(for information) the same session after its {LONG_ROUNDS} rounds of the handbook vs after the first',
        samples[f'after round {LONG_ROUNDS}'], first, 'MB', '—', met=None, difference=True)
    if leaks_build:
        _say('the long session again, with the leak checker')
        reports = _session_with_leak_check(leaks_build, backend, scratch)
        add('The same session in the ./test build under LeakSanitizer, reports wholly inside libraries suppressed '
            '(bench/lsan-session.supp): leak reports left at exit', reports, None, 'reports', 'none',
            met=reports == 0)


def run(build, rounds, add, interleave, long_session=True, leaks_build=None):
    """Adds the rows: the home screen and the tutorial list from `rounds`
    runs, each alternating with a bare window, then the long session (and
    its leak check in `leaks_build`, the ./test build, when given)."""
    scratch = os.path.join(os.environ.get('TMPDIR', '/tmp'), f'qorvan-memory-{os.getpid()}')
    os.makedirs(scratch)
    bus = driver.SessionBus()
    backend = driver.Backend(os.path.join(build, 'demo_backend', 'qorvan-demo-backend'),
                             os.path.join(scratch, 'demo-data'))
    try:
        home = os.path.join(scratch, 'home')
        # An earlier run on this device has shown the welcome popup: the
        # measured runs find it shown, as every later visit does.
        _home_and_list(build, backend, home, scratch, 'first')
        counter = iter(range(10 ** 6))
        sides = interleave(rounds, {
            'ours': lambda: _home_and_list(build, backend, home, scratch, next(counter)),
            'bare': lambda: _bare(build, next(counter), scratch, os.path.join(scratch, 'bare-home'))})
        hub = statistics.median(h for h, _, _ in sides['ours'])
        bare = statistics.median(sides['bare'])
        add('RSS on the home screen, signed in, the welcome popup shown on an earlier run, vs the bare window '
            '(bench/bare_window); both the software scene graph under Xvfb, 3 s after the window stopped changing',
            hub, bare, 'MB', '≤ 1.5 ×', met=hub <= 1.5 * bare)
        before = statistics.median(b for _, b, _ in sides['ours'])
        after = statistics.median(a for _, _, a in sides['ours'])
        add('RSS on the tutorial list after the handbook (24 MB, downloaded) was shown and closed vs on the list '
            'before opening it; the same runs, 3 s after the window stopped changing', after, before, 'MB',
            '≤ + 10 MB', met=after - before <= 10, difference=True)
        if long_session:
            _long_session_rows(build, backend, scratch, add, leaks_build)
    except BaseException:
        _say(f'failed; the logs are in {scratch}')
        raise
    finally:
        backend.stop()
        bus.stop()
    shutil.rmtree(scratch, ignore_errors=True)
