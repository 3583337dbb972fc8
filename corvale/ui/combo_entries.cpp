/*
 * Matches stored setup values against the string entries of the Star Processing drop-downs, and
 * parses those entries. SelectCombos compares each value with the parsed entries through FindEntry
 * and falls back to a fixed index when nothing matches. For StackTime and LockRadius it also
 * writes the chosen entry back into the setup, so the data and the combo box agree. StackLength
 * turns a stack time and a frame rate into a frame count.
 */
#include "corvale/ui/combo_entries.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace corvale {

namespace {

// Linear search that returns the first index whose entry satisfies the predicate, or -1 when none
// does.
template <std::size_t N>
int FindEntry(const std::array<std::string_view, N>& entries, auto matches) {
    for (std::size_t i = 0; i < N; ++i) {
        if (matches(entries[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

float EntryAsFloat(std::string_view text) {
    // An unreadable entry becomes NaN, which compares unequal to everything, so it never matches.
    // Rounding through float lets an entry such as "0.1" equal a value stored as float 0.1.
    return static_cast<float>(ReadDecimalEntry(text).value_or(std::nan("")));
}

}  // namespace

std::optional<double> ReadDecimalEntry(std::string_view text) {
    // The copy supplies the null terminator that strtod needs and that a string_view need not
    // have.
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // A leading number is enough, so "1.5x" gives 1.5. Infinities and NaN are refused.
    if (copy.empty() || end == copy.c_str() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> ReadWholeEntry(std::string_view text) {
    int value = 0;
    // from_chars stops at the first non-digit, so "10abc" reads as 10. A value outside the range
    // of int sets an error and gives nothing.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) {
        return std::nullopt;
    }
    return value;
}

ComboSelection SelectCombos(SetupData& data) {
    ComboSelection selection;

    selection.starThreshold = FindEntry(kStarThresholdEntries, [&](std::string_view e) {
        return ReadWholeEntry(e) == data.BkgThreshold;
    });
    if (selection.starThreshold < 0) {
        // Index 4 is the "20" entry. BkgThreshold is not changed to match it.
        selection.starThreshold = 4;
    }

    selection.stackTime = FindEntry(
        kStackTimeEntries, [&](std::string_view e) { return EntryAsFloat(e) == data.StackTime; });
    if (selection.stackTime < 0) {
        selection.stackTime = 2;
        // The stack time is rewritten to 0.2, so the setup matches what the box shows.
        data.StackTime = EntryAsFloat(kStackTimeEntries[2]);
    }

    selection.acceptFraction = FindEntry(kAcceptFractionEntries, [&](std::string_view e) {
        return EntryAsFloat(e) == data.AcceptFraction;
    });
    if (selection.acceptFraction < 0) {
        // Index 4 is "0.75"; AcceptFraction keeps its unmatched value.
        selection.acceptFraction = 4;
    }

    selection.guidePeriod = FindEntry(kGuidePeriodEntries, [&](std::string_view e) {
        return EntryAsFloat(e) == data.GuidePeriod;
    });
    if (selection.guidePeriod < 0) {
        // Index 3 is "1.0"; GuidePeriod keeps its unmatched value.
        selection.guidePeriod = 3;
    }

    selection.lockRadius = FindEntry(kLockRadiusEntries, [&](std::string_view e) {
        return ReadWholeEntry(e) == data.LockRadius;
    });
    if (selection.lockRadius < 0) {
        // Picks the entry nearest by absolute difference. The strict < keeps the first of equal
        // distances: LockRadius 6 is 1 away from both 5 and 7, and picks 5 (index 1).
        long best = std::numeric_limits<long>::max();
        for (std::size_t i = 0; i < kLockRadiusEntries.size(); ++i) {
            // Every kLockRadiusEntries string reads as a whole number, so the optional holds a
            // value here.
            const long difference =
                std::labs(static_cast<long>(*ReadWholeEntry(kLockRadiusEntries[i])) -
                          static_cast<long>(data.LockRadius));
            if (difference < best) {
                best = difference;
                selection.lockRadius = static_cast<int>(i);
            }
        }
        data.LockRadius = *ReadWholeEntry(kLockRadiusEntries[selection.lockRadius]);
    }
    return selection;
}

int StackLength(double stackTimeSeconds, double framesPerSecond) {
    // Truncated, not rounded: 0.3 s at 25 fps gives 7.5 frames, which becomes 7.
    const double frames = std::trunc(stackTimeSeconds * framesPerSecond);
    // Written as !(frames >= 1) so that NaN gives 1 frame, as do zero and negative products. The
    // stack time entry "0" therefore gives 1 frame.
    if (!(frames >= 1)) {
        return 1;
    }
    // Capped at a million frames so that the cast to int cannot overflow.
    return frames > 1e6 ? 1000000 : static_cast<int>(frames);
}

}  // namespace corvale
