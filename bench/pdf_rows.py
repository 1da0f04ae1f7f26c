"""The PDF page's rows of the benchmark table, from one run of bench_pdf.

bench_pdf starts the stand-in backend with its handbook, opens the
application's real window on the X server that scripts/bench started (Xvfb),
with the software scene graph, and interleaves each figure with its reference
itself (the order alternating from round to round); it prints medians.
"""
import os
import re
import subprocess
import sys

# What each row measures, on both sides; written under the table.
NOTES = """
### What the PDF rows measure

All on the stand-in backend's handbook (the same file in every row), in one
run of `bench/bench_pdf`: the application's real window, 400 × 780, under
Xvfb with the software scene graph, signed in as the demo learner, the
handbook's row tapped on the real tutorial list.

- **Scrolling**: the handbook open at zoom 1; a 16 ms timer sets the
  document view's `contentY` from the time passed, at 3 average page
  heights (spacing included) per second, for 30 s. A frame's time runs from
  `QQuickWindow::beforeFrameBegin` to `afterFrameEnd`: with the software
  render loop that is the scene graph's sync, the rendering into the backing
  store and its flush to the X server, all on the GUI thread (the polish
  before it is not in it, and neither is the creation of page items, which
  the row of frame intervals would show). A frame "showed a blank sheet" when,
  at its end, a page item intersecting the view had no drawing yet.
  No reference.
- **Scrolling while a search runs**: the same scroll once more from page 1,
  while the document is searched all the time for a text found nowhere
  (started again each time it ends, so that no match brings itself into
  sight against the scroll; the search goes page by page on the render
  worker, after the drawings). The page indicator shows in both scroll rows.
- **Find**: Ctrl+F, "roundabout" typed, then timed from the Return key to
  the first match brought into sight (its boxes worked out:
  `currentMatchPlaced`) and to the last of the 320 pages searched; the
  search starts at the page on screen (page 1). No reference.
- **From the cache, tap to first page drawn**: ours, in the running
  application with the handbook in the cache: from the synthesized tap on
  the row to the end of the first frame that shows page 1 drawn (the page
  pushed, the cache file found and mapped, opened by the engine, page 1 drawn
  on the worker thread, the frame). It includes no process start and no
  read of the file from the disk (the file cache is warm). The reference:
  `mutool draw -c rgba -w W -h H` of page 1 of the same cache file, at the
  same pixel size as page 1 on screen (W × H, checked in the output), into an
  uncompressed RGBA image (PAM); timed from `posix_spawn` to the process's
  exit: process start, opening and parsing the file, drawing the page,
  writing 850 KB, exit; the file cache equally warm.
- **Download**: ours, a tap on the row with an empty cache: from the
  request being sent (the page's "Starting download" log line) to the body
  written to a temporary file beside the cache, checked and renamed into
  place ("PDF cached successfully"). The reference: `curl -s -o FILE URL` of
  the same URL from the same backend over loopback, its own `time_total`
  (connection to the last byte written; without its process start).
  The ratio is curl's time over ours.
"""


def pdf_rows(build, rounds, env, add):
    """Runs bench_pdf and adds its rows through `add` (as run_benchmarks.add)."""
    result = subprocess.run(
        [os.path.join(build, 'bench', 'bench_pdf'), '--backend',
         os.path.join(build, 'demo_backend', 'qorvan-demo-backend'), '--rounds', str(rounds)],
        env=dict(env, QT_QPA_PLATFORM='xcb', QT_QUICK_BACKEND='software'),
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    out = result.stderr
    print(out, file=sys.stderr)

    def figure(pattern, group=1):
        m = re.search(pattern, out)
        if not m:
            sys.exit(f'bench_pdf: no match for {pattern}\n{out}')
        return float(m.group(group))

    size_mb = figure(r'handbook: \S+, \d+ bytes \(([0-9.]+) MB\)')
    seconds = figure(r'scroll: ([0-9.]+) s at')
    pages = int(figure(r'scroll: [0-9.]+ s at ([0-9.]+) pages/s'))
    frames = re.search(r'scroll frames \(beforeFrameBegin to afterFrameEnd\): (\d+) frames, p50 ([0-9.]+) ms, '
                       r'p95 ([0-9.]+) ms, p99 ([0-9.]+) ms, max ([0-9.]+) ms', out)
    blank = re.search(r'scroll blank: (\d+) frames showed a blank sheet', out)
    intervals = re.search(r'scroll frame intervals[^:]*: p50 ([0-9.]+) ms, p95 ([0-9.]+) ms, p99 ([0-9.]+) ms, '
                          r'max ([0-9.]+) ms', out)
    if not frames or not blank or not intervals:
        sys.exit(f'bench_pdf: no scrolling figures\n{out}')
    count, p50, p95, p99, most = frames.groups()
    scroll = (f'PDF handbook ({size_mb:.0f} MB) scrolled at {pages} pages/s for {seconds:.0f} s, 400 × 780, software scene graph: '
              f'GUI-thread frame time, beforeFrameBegin to afterFrameEnd')
    add(f'{scroll}, p95 (p50 {p50} ms, max {most} ms; {blank.group(1)} of {count} frames showed a blank sheet)',
        float(p95), None, 'ms', '≤ 16 ms', met=float(p95) <= 16)
    add(f'{scroll}, p99', float(p99), None, 'ms', '≤ 33 ms', met=float(p99) <= 33)
    add('(for information) the same scroll: time between the ends of two frames, p99 '
        f'(p50 {intervals.group(1)} ms, max {intervals.group(4)} ms)', float(intervals.group(3)), None, 'ms', '—')

    searching = re.search(r'scroll while searching frames \(beforeFrameBegin to afterFrameEnd\): (\d+) frames, p50 ([0-9.]+) ms, '
                          r'p95 ([0-9.]+) ms, p99 ([0-9.]+) ms, max ([0-9.]+) ms', out)
    searching_blank = re.search(r'scroll while searching blank: (\d+) frames showed a blank sheet', out)
    if searching and searching_blank:
        count, p50, p95, p99, most = searching.groups()
        add(f'the same scroll while a search runs all the time (of a text found nowhere, started again as it ends): frame time, p95 '
            f'(p50 {p50} ms, p99 {p99} ms, max {most} ms; {searching_blank.group(1)} of {count} frames showed a blank sheet)',
            float(p95), None, 'ms', '≤ 16 ms', met=float(p95) <= 16)

    first = figure(r'from Return: first match shown: median ([0-9.]+) ms')
    every = figure(r'pages searched: median ([0-9.]+) ms')
    add('Find "roundabout" in the PDF handbook (320 pages), from Return in the find field: the first match shown',
        first, None, 'ms', '≤ 100 ms', met=first <= 100)
    add('the same: every page searched', every, None, 'ms', '≤ 3000 ms', met=every <= 3000)

    ours = figure(r'from the cache, tap to first page drawn: median ([0-9.]+) ms')
    mutool = figure(r'mutool draw page 1 \(process start to exit\): median ([0-9.]+) ms')
    add('PDF handbook from the cache: tap to first page drawn vs mutool draw of page 1 at the same size', ours, mutool,
        'ms', '≤ 1 ×', met=ours <= mutool)

    download = figure(r'download, request to the cache file in place: median ([0-9.]+) ms')
    curl = figure(r'curl to a file \(time_total\): median ([0-9.]+) ms')
    add('PDF handbook download over loopback: request to the cache file in place vs curl to a file', download, curl,
        'ms', '≥ 0.9 × curl', ratio=curl / download, met=curl / download >= 0.9)

    window_mb = figure(r'([0-9.]+) MB with it,')
    open_mb = figure(r'([0-9.]+) MB with the document open')
    add(f'RSS with the handbook ({size_mb:.0f} MB) shown vs the same window before it was opened', open_mb, window_mb,
        'MB', f'≤ + {size_mb + 80:.0f} MB (size + 80)', met=open_mb - window_mb <= size_mb + 80, difference=True)
