#include "models/fsrs.h"

#include <algorithm>
#include <cmath>

namespace qorvan::fsrs {

namespace {

double heldDifficulty(double d)
{
    return std::clamp(d, 1.0, 10.0);
}

double heldStability(double s)
{
    return std::clamp(s, kMinStability, kMaxStability);
}

double gradeValue(Grade grade)
{
    return double(int(grade));
}

// ΔD = −w6 · (G − 3), damped linearly as D nears 10, then pulled towards
// D0(Easy) by w7 (mean reversion).
double nextDifficulty(double d, Grade grade, const Weights &w)
{
    const double delta = -w[6] * (gradeValue(grade) - 3);
    const double damped = d + delta * (10 - d) / 9;
    return heldDifficulty(w[7] * initialDifficulty(Grade::Easy, w) + (1 - w[7]) * damped);
}

// S'r = S · (1 + e^w8 · (11 − D) · S^−w9 · (e^(w10 · (1 − R)) − 1) · hard · easy)
double recallStability(double d, double s, double r, Grade grade, const Weights &w)
{
    const double hardPenalty = grade == Grade::Hard ? w[15] : 1;
    const double easyBonus = grade == Grade::Easy ? w[16] : 1;
    return heldStability(s * (1 + std::exp(w[8]) * (11 - d) * std::pow(s, -w[9]) * (std::exp((1 - r) * w[10]) - 1) * hardPenalty
                                      * easyBonus));
}

// S'f = w11 · D^−w12 · ((S + 1)^w13 − 1) · e^(w14 · (1 − R))
double forgetStability(double d, double s, double r, const Weights &w)
{
    return heldStability(w[11] * std::pow(d, -w[12]) * (std::pow(s + 1, w[13]) - 1) * std::exp((1 - r) * w[14]));
}

double shortTermStability(double s, Grade grade, const Weights &w)
{
    return heldStability(s * std::exp(w[17] * (gradeValue(grade) - 3 + w[18])));
}

} // namespace

double retrievability(double elapsedDays, double stability)
{
    if (stability <= 0)
        return 0;
    return std::pow(1 + kFactor * std::max(0.0, elapsedDays) / stability, kDecay);
}

double initialDifficulty(Grade grade, const Weights &w)
{
    return heldDifficulty(w[4] - std::exp(w[5] * (gradeValue(grade) - 1)) + 1);
}

double initialStability(Grade grade, const Weights &w)
{
    return std::max(w[int(grade) - 1], 0.1);
}

MemoryState nextState(const MemoryState &state, int elapsedDays, Grade grade, const Weights &w)
{
    if (state.isNew())
        return MemoryState{initialStability(grade, w), initialDifficulty(grade, w)};
    // A state from outside (a damaged store) is held to the model's ranges.
    const double d = heldDifficulty(state.difficulty);
    const double s = heldStability(state.stability);
    const int days = std::max(0, elapsedDays);
    double stability;
    if (days == 0) {
        stability = shortTermStability(s, grade, w);
    } else {
        const double r = retrievability(days, s);
        if (grade == Grade::Again) {
            // A lapse never leaves the card more stable than before it, nor
            // more than the short-term step would.
            stability = std::clamp(s / std::exp(w[17] * w[18]), kMinStability, forgetStability(d, s, r, w));
        } else {
            stability = recallStability(d, s, r, grade, w);
        }
    }
    return MemoryState{stability, nextDifficulty(d, grade, w)};
}

int nextIntervalDays(double stability, double retention)
{
    if (!(stability > 0) || !(retention > 0 && retention < 1))
        return 1;
    // The factor S → days, to 8 decimals: exactly 1 at 0.9, not 1 − 2e-16
    // (which would turn a stability of 10.5 into 10 days rather than 11).
    const double modifier = std::round((std::pow(retention, 1 / kDecay) - 1) / kFactor * 1e8) / 1e8;
    const double days = stability * modifier;
    return int(std::clamp(std::round(days), 1.0, double(kMaxIntervalDays)));
}

} // namespace qorvan::fsrs
