#!/usr/bin/env python3
"""Drives the real application through its window, as a learner at the
keyboard would: xdotool types and presses keys in the X server the caller
gives (DISPLAY), and the driver waits for what the learner would wait for,
the backend's answer (the stand-in backend logs one line per request), the
application's own log lines and a window that has stopped changing.

The production binary runs unchanged: no switch, no script inside it. The
memory figures (bench/memory_rows.py) and the leak check
(scripts/bench-leaks) run the same steps.

  session_driver.py --build DIR long-session [--rounds 50 --exams 20]

runs the long session against a stand-in backend of its own (a throw-away
data folder, the handbook drawn) and prints the resident sizes it sampled
as JSON.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

PHONE = '+263771234567'
TOKEN = '246810'
HANDBOOK_ROW = 8  # "The Complete Learner's Handbook", the eighth tutorial
QUICK_CHECK_ROW = 5  # "Quick Check", the fifth exam: three questions
QUICK_CHECK_QUESTIONS = 3
LOGIN_BLUE = (0x1e, 0x88, 0xe5)  # the login screen's bar (the splash and the hub are light)


class DriverError(RuntimeError):
    pass


def wait_until(condition, timeout, what, step=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise DriverError(f'timed out after {timeout:.0f} s waiting for {what}')
        time.sleep(step)


def rss_mb(pid):
    """The process's resident size now (MB): every page it has mapped and
    touched, private or shared, as /proc/PID/smaps_rollup sums it."""
    with open(f'/proc/{pid}/smaps_rollup') as f:
        for line in f:
            if line.startswith('Rss:'):
                return int(line.split()[1]) / 1024
    raise DriverError(f'no Rss in /proc/{pid}/smaps_rollup')


def end(proc, grace=20):
    """Ends a process of ours: SIGTERM, then SIGKILL after `grace` seconds."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def count_lines(path, pattern):
    try:
        with open(path, encoding='utf-8', errors='replace') as f:
            return sum(1 for line in f if re.search(pattern, line))
    except FileNotFoundError:
        return 0


class Backend:
    """The stand-in backend on a free loopback port, over its own data folder."""

    def __init__(self, binary, data_dir, handbook=True):
        self.log_path = data_dir.rstrip('/') + '-backend.log'
        os.makedirs(data_dir, exist_ok=True)
        command = [binary, '--data-dir', data_dir] + ([] if handbook else ['--without-handbook']) + ['0']
        self._log = open(self.log_path, 'w')
        self.proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self._log, text=True)
        # Seeding a fresh folder and drawing the handbook take a while.
        line = self.proc.stdout.readline()
        m = re.search(r'listening on (http://127\.0\.0\.1:\d+/api/)', line)
        if not m:
            self.stop()
            raise DriverError(f'the stand-in backend did not start: {line!r}')
        self.base_url = m.group(1)

    def requests(self, pattern):
        """How many requests matching `pattern` ("GET /api/exams/5/ 200") it has answered."""
        return count_lines(self.log_path, pattern)

    def stop(self):
        end(self.proc)
        self._log.close()


class SessionBus:
    """A D-Bus session of the driver's own for the programs it starts, as a
    desktop has one: the application's keychain reaches the Secret Service
    there and the accessibility bridge its bus. Its daemon has no display,
    so a keyring that would ask for a password (to make its first
    collection) cannot open a prompt that takes the keyboard: the session's
    token is then kept for the run only, and every run signs in."""

    def __init__(self):
        env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
        self.proc = subprocess.Popen(['dbus-daemon', '--session', '--nofork', '--print-address=1'], env=env,
                                     stdout=subprocess.PIPE, text=True)
        self.address = self.proc.stdout.readline().strip()
        if not self.address:
            end(self.proc)
            raise DriverError('the D-Bus session did not start')
        self._before = os.environ.get('DBUS_SESSION_BUS_ADDRESS')
        os.environ['DBUS_SESSION_BUS_ADDRESS'] = self.address

    def stop(self):
        end(self.proc)
        if self._before is None:
            os.environ.pop('DBUS_SESSION_BUS_ADDRESS', None)
        else:
            os.environ['DBUS_SESSION_BUS_ADDRESS'] = self._before


class Window:
    """A top-level window of a process of ours, found by its process id."""

    def __init__(self, proc, title, timeout=60):
        self.proc = proc

        def find():
            if proc.poll() is not None:
                raise DriverError(f'the program ended (exit code {proc.returncode}) before its window showed')
            out = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(proc.pid), '--name', title],
                                 capture_output=True, text=True).stdout.split()
            return out[0] if out else None

        self.id = wait_until(find, timeout, f'the window "{title}"', step=0.1)
        size = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', self.id], capture_output=True,
                              text=True, check=True).stdout
        self.width = int(re.search(r'WIDTH=(\d+)', size).group(1))
        self.height = int(re.search(r'HEIGHT=(\d+)', size).group(1))

    def pixels(self):
        """The window's pixels as RGB bytes, row by row (what the X server shows)."""
        shot = subprocess.run(['import', '-window', self.id, '-depth', '8', 'rgb:-'], capture_output=True)
        if shot.returncode != 0 or len(shot.stdout) != self.width * self.height * 3:
            return None  # being resized or redrawn: the next look decides
        return shot.stdout

    def pixel(self, x, y):
        data = self.pixels()
        if data is None:
            return None
        i = (y * self.width + x) * 3
        return tuple(data[i:i + 3])

    def settle(self, quiet=0.6, timeout=60, changing_rows=40):
        """Waits until the window has stopped changing for `quiet` seconds: a
        transition, an animation or pages being drawn have ended. A text
        cursor blinking in a field (a few rows) does not count as a change."""
        rows_of = lambda data: [hash(data[r:r + self.width * 3]) for r in range(0, len(data), self.width * 3)]
        last = None
        still_since = None
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            data = self.pixels()
            now = time.monotonic()
            if data is not None:
                rows = rows_of(data)
                if last is not None and sum(a != b for a, b in zip(rows, last)) <= changing_rows:
                    still_since = still_since or now
                    if now - still_since >= quiet:
                        return
                else:
                    still_since = None
                last = rows
            time.sleep(0.1)
        raise DriverError(f'the window kept changing for {timeout:.0f} s')


class App:
    """The application (or any program with a window) started under X, its
    standard output and error in `log_path`."""

    def __init__(self, command, env, log_path, title='^QORVAN$'):
        self.log_path = log_path
        self._log = open(log_path, 'w')
        self.proc = subprocess.Popen(command, env=env, stdout=self._log, stderr=subprocess.STDOUT)
        self.window = Window(self.proc, title, timeout=120)
        # No window manager gives the window the keyboard: without it Qt has
        # no focus window and its shortcuts (Escape, Ctrl+Q) do not fire.
        subprocess.run(['xdotool', 'windowfocus', '--sync', self.window.id], check=True, timeout=30)

    @property
    def pid(self):
        return self.proc.pid

    def rss_mb(self):
        return rss_mb(self.pid)

    def key(self, *keys, pause=0.25):
        for key in keys:
            subprocess.run(['xdotool', 'key', '--clearmodifiers', key], check=True)
            time.sleep(pause)

    def type(self, text):
        subprocess.run(['xdotool', 'type', '--delay', '40', text], check=True)

    def log_lines(self, pattern):
        self._log.flush()
        return count_lines(self.log_path, pattern)

    def wait_log(self, pattern, before, timeout=120):
        """Waits for the (before + 1)-th log line matching `pattern`."""
        wait_until(lambda: self.alive() and self.log_lines(pattern) > before, timeout, f'the log line /{pattern}/')

    def alive(self):
        if self.proc.poll() is not None:
            raise DriverError(f'the application ended (exit code {self.proc.returncode}); see {self.log_path}')
        return True

    def quit(self, timeout=60):
        """Ctrl+Q, as a learner quits; the process's exit code."""
        if self.proc.poll() is None:
            self.key('ctrl+q')
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                raise DriverError('the application did not quit on Ctrl+Q')
        self._log.close()
        return self.proc.returncode

    def kill(self):
        end(self.proc)
        self._log.close()


def wait_request(backend, app, pattern, before, timeout=120):
    wait_until(lambda: app.alive() and backend.requests(pattern) > before, timeout, f'the request /{pattern}/')


# The learner's steps. Each starts where the one before ended and waits
# until its screen is there and still.

def sign_in(app, backend):
    """From the start to the hub: the splash, then the sign-in form (whose
    phone field has the keyboard), the demo learner's number and token."""
    wait_until(lambda: app.alive() and app.window.pixel(5, 5) == LOGIN_BLUE, 120, 'the sign-in screen')
    app.window.settle()
    before = backend.requests(r'^POST /api/login/ 200')
    app.type(PHONE)
    app.key('Tab')
    app.type(TOKEN)
    app.key('Return')
    wait_request(backend, app, r'^POST /api/login/ 200', before)
    wait_until(lambda: app.alive() and app.window.pixel(5, 5) not in (None, LOGIN_BLUE), 60, 'the hub')
    # The first visit on a device shows the welcome popup for two seconds,
    # half a second after the hub, over a dimmed page; it takes the keyboard.
    try:
        wait_until(lambda: app.alive() and dimmed(app.window.pixel(5, 650)), 3, 'the welcome popup')
        wait_until(lambda: app.alive() and not dimmed(app.window.pixel(5, 650)), 30, 'the welcome popup to close')
    except DriverError:
        pass  # shown on an earlier run
    app.window.settle()


def dimmed(rgb):
    # The hub's page is near white; under a modal popup's barrier it is grey.
    return rgb is not None and max(rgb) < 0xd0


def open_tutorials(app, backend, first_visit=True):
    """From the hub: the "Learning Tutorials" card (the second stop of Tab,
    after "Exit"), then the list, as the backend sent it on the run's first
    visit (later visits show the list already fetched)."""
    before = backend.requests(r'^GET /api/tutorials/')
    app.key('Tab', 'Tab', 'Return')
    if first_visit:
        wait_request(backend, app, r'^GET /api/tutorials/\S* 200', before)
    app.window.settle()


def open_handbook(app, first_visit_of_list):
    """From the tutorial list: the handbook's row, and its document shown
    (downloaded the first time, from the cache after). Back from a document,
    the keyboard is on the row that opened it."""
    before = app.log_lines(r'PDF loaded successfully')
    if first_visit_of_list:
        app.key(*['Tab'] * (HANDBOOK_ROW + 1), pause=0.15)  # the bar's back control, then row by row
    app.key('Return')
    app.wait_log(r'PDF loaded successfully', before)
    app.window.settle()


def scroll_pages(app, pages):
    """Page Down `pages` times: the view moves by its own height each time."""
    for _ in range(pages):
        app.key('Next', pause=0.12)
    app.window.settle()


def go_back(app):
    app.key('Escape')
    app.window.settle()


def open_exams(app, backend):
    """From the hub: the "Practice Tests" card."""
    before = backend.requests(r'^GET /api/exams/\?')
    app.key('Tab', 'Tab', 'Tab', 'Return')
    wait_request(backend, app, r'^GET /api/exams/\?\S* 200', before)
    app.window.settle()


def take_quick_check(app, backend):
    """From the exam list: "Quick Check", Start, the first answer of each
    question (Return goes on, and submits after the last), the result's OK,
    which goes back to the exam list."""
    before_detail = backend.requests(r'^GET /api/exams/\d+/ 200')
    app.key(*['Tab'] * (QUICK_CHECK_ROW + 1), 'Return', pause=0.15)
    wait_request(backend, app, r'^GET /api/exams/\d+/ 200', before_detail)
    app.window.settle()
    app.key('Tab', 'Tab', 'Return')  # "Start Exam"
    app.window.settle()
    before_post = backend.requests(r'^POST /api/my-exam-attempts/ 201')
    before_list = backend.requests(r'^GET /api/exams/\?')
    for _ in range(QUICK_CHECK_QUESTIONS):
        app.key('1', 'Return')
    wait_request(backend, app, r'^POST /api/my-exam-attempts/ 201', before_post)
    app.window.settle()  # the result, after its short wait
    app.key('Escape')  # its OK: the exam list again
    wait_request(backend, app, r'^GET /api/exams/\?\S* 200', before_list)
    app.window.settle()


def long_session(app, backend, rounds, exams, settle_seconds=3, report=None):
    """The long session: sign-in, then `rounds` times the handbook opened,
    `pages` pages down and closed, then `exams` exams taken and their results
    dismissed, and the tutorial list again. Returns the resident sizes (MB)
    sampled on the tutorial list after the first round, after the last round
    and at the end."""
    samples = {}

    def sample(name):
        time.sleep(settle_seconds)
        samples[name] = app.rss_mb()
        if report:
            report(f'{name}: {samples[name]:.1f} MB')

    sign_in(app, backend)
    open_tutorials(app, backend)
    for r in range(rounds):
        open_handbook(app, first_visit_of_list=(r == 0))
        scroll_pages(app, 20)
        go_back(app)
        if r == 0:
            sample('after the first round')
        elif report and (r + 1) % 10 == 0:
            report(f'round {r + 1}: {app.rss_mb():.1f} MB')
    sample(f'after round {rounds}')
    go_back(app)  # the hub
    open_exams(app, backend)
    for e in range(exams):
        take_quick_check(app, backend)
        if report and (e + 1) % 5 == 0:
            report(f'exam {e + 1}: {app.rss_mb():.1f} MB')
    go_back(app)  # the hub
    open_tutorials(app, backend, first_visit=False)
    sample('at the end, on the tutorial list')
    return samples


def app_env(home, extra=None):
    """A home of its own: no keyring session, no cached documents."""
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, 'data'),
               XDG_CACHE_HOME=os.path.join(home, 'cache'), XDG_CONFIG_HOME=os.path.join(home, 'config'),
               QT_QPA_PLATFORM='xcb', QT_QUICK_BACKEND='software')
    env.pop('QORVAN_QUIT_AFTER_FIRST_FRAME', None)
    env.update(extra or {})
    return env


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True, help='the build folder with src/qorvan and the stand-in backend')
    parser.add_argument('--backend-build', help='where the stand-in backend is (default: --build)')
    parser.add_argument('--rounds', type=int, default=50)
    parser.add_argument('--exams', type=int, default=20)
    parser.add_argument('--keep', action='store_true', help='keep the scratch folder (logs)')
    parser.add_argument('--env', action='append', default=[], metavar='NAME=VALUE',
                        help="for the application's environment (sanitizer options)")
    parser.add_argument('scenario', choices=['long-session'])
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    scratch = tempfile.mkdtemp(prefix='qorvan-session-')
    bus = SessionBus()
    backend = Backend(os.path.join(os.path.abspath(args.backend_build or args.build), 'demo_backend',
                                   'qorvan-demo-backend'), os.path.join(scratch, 'demo-data'))
    app = None
    try:
        home = os.path.join(scratch, 'home')
        app = App([os.path.join(build, 'src', 'qorvan'), '--base-url', backend.base_url],
                  app_env(home, dict(e.split('=', 1) for e in args.env)), os.path.join(scratch, 'app.log'))
        samples = long_session(app, backend, args.rounds, args.exams,
                               report=lambda line: print(line, file=sys.stderr, flush=True))
        code = app.quit(timeout=300)
        app = None
        print(json.dumps({'samples_mb': samples, 'exit_code': code, 'log': os.path.join(scratch, 'app.log')}))
        return 0 if code == 0 else 1
    finally:
        if app:
            app.kill()
        backend.stop()
        bus.stop()
        if not args.keep:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
