#pragma once

#include <vector>

namespace corvale {

// The moves commanded along one axis, each spread evenly over its pulse, so that a position
// measured at any time can be compared with where the moves had taken the star by then.
class CommandedMoves {
public:
    void Clear() { *this = CommandedMoves{}; }
    // A move of `amount` starting at `start` for `seconds`, known to within `variance`.
    void Add(double start, double seconds, double amount, double variance);

    // The displacement of all moves up to `time`.
    double DisplacementAt(double time) const;

    // The displacement since the previous Advance and the variance of the moves begun in
    // between; times never go back.
    struct Step {
        double displacement = 0;
        double variance = 0;
    };
    Step Advance(double time);
    double AdvancedTo() const { return advancedTo_; }
    // The displacement of all moves still to come after the last Advance.
    double Pending() const;

private:
    struct Move {
        double start = 0;
        double seconds = 0;
        double amount = 0;
        double variance = 0;
        bool begun = false;
    };
    double Part(const Move& move, double time) const;

    std::vector<Move> moves_;
    double finished_ = 0;  // the displacement of moves no longer kept
    double advancedTo_ = -1e300;
    double advancedDisplacement_ = 0;
};

}  // namespace corvale
