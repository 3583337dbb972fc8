/*
 * Test engine that always reports no star and a zero frame counter while recording each mode flag
 * word and display level in call order. Tests read flagsSent, highs and lows to check exactly what
 * a command sent to the engine.
 */
#pragma once

#include <vector>

#include "tests/corvale/guiding/stub_engine.h"

namespace corvale::test {

// The stub engine with no star, remembering the display range and every flag word sent.
class RecordingEngine final : public StubEngine {
public:
    HRESULT GetStar(float* x, float* y, float* background, float* fwhm, float* intensity) override {
        *x = -1;
        *y = -1;
        *background = 0;
        *fwhm = 0;
        *intensity = 0;
        return starsift::S_OK;
    }
    HRESULT GetFrameCounter(int32_t* count) override {
        *count = 0;
        return starsift::S_OK;
    }
    HRESULT SetModeFlags(uint32_t flags) override {
        flagsSent.push_back(flags);
        // Records the word first, then still forwards it so the base engine handles the flags as
        // usual.
        return StubEngine::SetModeFlags(flags);
    }
    HRESULT SetDisplayHigh(int32_t level) override {
        highs.push_back(level);
        return starsift::S_OK;
    }
    HRESULT SetDisplayLow(int32_t level) override {
        lows.push_back(level);
        return starsift::S_OK;
    }

    std::vector<uint32_t> flagsSent;
    std::vector<int> highs;
    std::vector<int> lows;
};

}  // namespace corvale::test
