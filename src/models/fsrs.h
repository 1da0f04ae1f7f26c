#pragma once

#include <array>

namespace qorvan::fsrs {

// The FSRS-5 memory model (Free Spaced Repetition Scheduler, version 5): a
// card's memory is a stability S (days until recall falls to 90 %) and a
// difficulty D (1 to 10); each review moves both by the grade and by how
// long it has been since the review before. Pure functions, no clock: the
// caller counts the days.
//
// The weights are FSRS-5's 19 published defaults (open-spaced-repetition,
// the same list the reference implementations ship as their default).
using Weights = std::array<double, 19>;
inline constexpr Weights kDefaultWeights{0.40255, 1.18385, 3.173,  15.69105, 7.1949, 0.5345, 1.4604,
                                         0.0046,  1.54575, 0.1192, 1.01925,  1.9395, 0.11,   0.29605,
                                         2.2698,  0.2315,  2.9898, 0.51655,  0.6621};
// The recall probability at which a card falls due.
inline constexpr double kDesiredRetention = 0.9;
// The forgetting curve R(t, S) = (1 + kFactor * t / S) ^ kDecay, chosen so that R(S, S) = 0.9.
inline constexpr double kDecay = -0.5;
inline constexpr double kFactor = 19.0 / 81.0;
// Stability is held to this range (days).
inline constexpr double kMinStability = 0.01;
inline constexpr double kMaxStability = 36500;
inline constexpr int kMaxIntervalDays = 36500;

enum class Grade { Again = 1, Hard = 2, Good = 3, Easy = 4 };

struct MemoryState
{
    double stability = 0; // 0 with difficulty 0: never reviewed
    double difficulty = 0;
    bool isNew() const { return stability == 0 && difficulty == 0; }
};

// Probability of recall after `elapsedDays` at stability `stability`.
double retrievability(double elapsedDays, double stability);
// D0(G) = w4 − e^(w5 · (G − 1)) + 1, held to 1–10.
double initialDifficulty(Grade grade, const Weights &w = kDefaultWeights);
// S0(G) = w[G − 1] (at least 0.1).
double initialStability(Grade grade, const Weights &w = kDefaultWeights);

// The memory after a review graded `grade`, `elapsedDays` whole days after
// the review before (ignored for a new card). A second review on the same
// day uses the short-term formula S · e^(w17 · (G − 3 + w18)).
MemoryState nextState(const MemoryState &state, int elapsedDays, Grade grade, const Weights &w = kDefaultWeights);

// Whole days until a card of this stability falls to `retention`: 1 to
// kMaxIntervalDays, rounded to the nearest day (at 0.9 it is S itself).
int nextIntervalDays(double stability, double retention = kDesiredRetention);

} // namespace qorvan::fsrs
