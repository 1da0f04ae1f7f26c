// Writes fsrs5_reference.csv: the memory state and interval after each review
// of a set of review sequences, computed by an independent FSRS-5
// implementation, ts-fsrs 4.7.1 from the npm registry (its defaults: the 19
// FSRS-5 weights, retention 0.9, short-term steps on, no fuzz).
//
//   cd "$(mktemp -d)" && npm install ts-fsrs@4.7.1 && \
//     node /path/to/tests/data/fsrs/make_reference_table.mjs > /path/to/tests/data/fsrs/fsrs5_reference.csv
//
// (Run from the folder that holds node_modules; nothing of it is kept.)
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

const require = createRequire(pathToFileURL(process.cwd() + '/'));
const { FSRSAlgorithm, generatorParameters, default_w, FSRSVersion } = require('ts-fsrs');

const algorithm = new FSRSAlgorithm(generatorParameters());
if (algorithm.parameters.w.join() !== default_w.join())
  throw new Error('not the default weights');

// Each sequence: [elapsed days since the review before, grade], grades
// 1 Again, 3 Good (the two the app gives), with some 2 Hard and 4 Easy.
const sequences = {
  good_once: [[0, 3]],
  again_once: [[0, 1]],
  hard_once: [[0, 2]],
  easy_once: [[0, 4]],
  good_streak: [[0, 3], [3, 3], [10, 3], [30, 3], [90, 3], [300, 3]],
  again_then_good: [[0, 1], [1, 3], [3, 3], [8, 3], [20, 3]],
  lapse_after_streak: [[0, 3], [3, 3], [12, 3], [40, 1], [1, 3], [4, 3]],
  same_day: [[0, 1], [0, 1], [0, 3], [0, 3], [1, 3]],
  late_review: [[0, 3], [200, 3], [5, 1], [400, 3]],
  overdue_lapse: [[0, 3], [1000, 1], [2, 1], [2, 3]],
  mixed: [[0, 2], [2, 4], [7, 2], [15, 1], [0, 3], [1, 4], [10, 3]],
  many_lapses: [[0, 1], [1, 1], [1, 1], [1, 1], [2, 1], [3, 3], [3, 1]],
  long_good: [[0, 4], [16, 4], [60, 4], [250, 4], [1000, 4], [4000, 4]],
};

const lines = [`# ${FSRSVersion}; sequence,step,elapsed_days,grade,stability,difficulty,interval_days`];
for (const [name, reviews] of Object.entries(sequences)) {
  let state = { difficulty: 0, stability: 0 };
  reviews.forEach(([t, g], step) => {
    state = algorithm.next_state(step === 0 ? null : state, step === 0 ? 0 : t, g);
    const interval = algorithm.next_interval(state.stability, 0);
    lines.push([name, step, t, g, state.stability, state.difficulty, interval].join(','));
  });
}
console.log(lines.join('\n'));
