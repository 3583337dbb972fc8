/*
 * Stores each correction a law hands to its dispatcher as one plain record, in call order, so
 * tests can check the pulse lengths, sender, reference time and status flags afterwards without a
 * mount.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "corvale/guiding/correction_law.h"

namespace corvale::test {

struct DispatchedCorrection {
    int ewMs = 0;
    int nsMs = 0;
    GuidePulseReporter* sender = nullptr;
    std::uint32_t referenceMs = 0;
    int statusFlags = 0;
};

class RecordingDispatcher final : public CorrectionDispatcher {
public:
    void DispatchCorrection(int ewMs, int nsMs, GuidePulseReporter* sender,
                            std::uint32_t referenceMs, int statusFlags) override {
        calls.push_back(DispatchedCorrection{ewMs, nsMs, sender, referenceMs, statusFlags});
    }
    std::vector<DispatchedCorrection> calls;
};

}  // namespace corvale::test
