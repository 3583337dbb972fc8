/*
 * Models the moves commanded along one axis as ramps spread over their pulse, so the displacement
 * at any time is the sum of each move's share so far. Add records moves, DisplacementAt sums them,
 * and Advance steps forward in time. Advance reports the displacement added since its last call
 * and the variance of the moves that began in between. Moves that are over are folded into
 * finished_, and Pending is the total commanded less what Advance has already reported.
 */
#include "corvale/guiding/commanded_moves.h"

#include <algorithm>
#include <cmath>

namespace corvale {

void CommandedMoves::Add(double start, double seconds, double amount, double variance) {
    // Non-finite starts and zero or non-finite amounts are dropped, since they would add nothing
    // or poison every sum.
    if (!std::isfinite(start) || !std::isfinite(amount) || amount == 0.0) {
        return;
    }
    // A negative or NaN duration becomes 0, so the whole move happens at its start.
    const double duration = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    const double known = std::isfinite(variance) ? std::max(variance, 0.0) : 0.0;
    moves_.push_back(Move{start, duration, amount, known, false});
}

double CommandedMoves::Part(const Move& move, double time) const {
    if (time <= move.start) {
        return 0.0;
    }
    // Between start and end the share grows linearly; e.g. amount 2 over 0.5 s gives 1 at start +
    // 0.25 s.
    if (move.seconds <= 0.0 || time >= move.start + move.seconds) {
        return move.amount;
    }
    return move.amount * (time - move.start) / move.seconds;
}

double CommandedMoves::DisplacementAt(double time) const {
    double sum = finished_;
    for (const Move& move : moves_) {
        sum += Part(move, time);
    }
    return sum;
}

double CommandedMoves::Pending() const {
    double total = finished_;
    for (const Move& move : moves_) {
        total += move.amount;
    }
    return total - advancedDisplacement_;
}

CommandedMoves::Step CommandedMoves::Advance(double time) {
    Step step;
    // A time at or before the last one advanced to returns an empty step, which keeps time moving
    // only forward.
    if (!std::isfinite(time) || time <= advancedTo_) {
        return step;
    }
    advancedTo_ = time;
    for (Move& move : moves_) {
        if (!move.begun && time > move.start) {
            move.begun = true;
            step.variance += move.variance;
        }
    }
    const double now = DisplacementAt(time);
    step.displacement = now - advancedDisplacement_;
    advancedDisplacement_ = now;
    // Moves that are over count only as their sum from now on.
    const auto over = [&](const Move& move) {
        // Zero-length moves count as over as soon as they have begun.
        return move.begun && time >= move.start + move.seconds;
    };
    for (const Move& move : moves_) {
        if (over(move)) {
            finished_ += move.amount;
        }
    }
    std::erase_if(moves_, over);
    return step;
}

}  // namespace corvale
