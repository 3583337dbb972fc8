#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "starsift/filter/istarsift.h"

namespace corvale::test {

// An engine that answers everything with S_OK and remembers what the session sends it;
// GetStar and GetFrameCounter are left to the test's sky.
class StubEngine : public starsift::IStarsift {
public:
    using HRESULT = starsift::HRESULT;

    HRESULT GetContrastLevel(int8_t* level) override {
        if (level == nullptr) {
            return starsift::E_POINTER;
        }
        *level = 0;
        return starsift::S_OK;
    }
    HRESULT SetContrastLevel(int8_t, uint32_t) override { return starsift::S_OK; }
    HRESULT ResetContrastLevel() override { return starsift::S_OK; }
    // GetModeFlags returns the last value stored here, starting from 0, so the session reads back
    // its own flags.
    HRESULT SetModeFlags(uint32_t flags) override {
        modeFlags = flags;
        return starsift::S_OK;
    }
    HRESULT GetModeFlags(uint32_t* flags) override {
        *flags = modeFlags;
        return starsift::S_OK;
    }
    HRESULT SetDisplayLow(int32_t) override { return starsift::S_OK; }
    HRESULT SetDisplayHigh(int32_t) override { return starsift::S_OK; }
    HRESULT SetOptics(float, float, float, float, float) override { return starsift::S_OK; }
    HRESULT SetStacking(int32_t stackLength, float, int32_t, float) override {
        // Only the stack length is kept, and each call adds one entry, so the vector's size counts
        // the calls.
        stackLengths.push_back(stackLength);
        return starsift::S_OK;
    }
    HRESULT GetVersion(int32_t guard, int32_t* major, int32_t* minor, int32_t* build) override {
        // The real version numbers come back only when the guard equals VersionMagic; otherwise
        // all three are 0 while the result is still S_OK.
        const bool ok = guard == starsift::VersionMagic;
        *major = ok ? starsift::kVersionMajor : 0;
        *minor = ok ? starsift::kVersionMinor : 0;
        *build = ok ? starsift::kVersionBuild : 0;
        return starsift::S_OK;
    }
    HRESULT SetObserverTexts(const char*, const char*, const char*) override {
        return starsift::S_OK;
    }
    HRESULT SetFrameSize(int32_t, int32_t) override { return starsift::S_OK; }
    HRESULT SetLockRadius(int32_t) override { return starsift::S_OK; }
    HRESULT SetLockPosition(int32_t x, int32_t y) override {
        // Appended per call, so back() is the most recent lock position.
        lockPositions.emplace_back(x, y);
        return starsift::S_OK;
    }
    HRESULT SetGuideTarget(int32_t x, int32_t y) override {
        guideTargets.emplace_back(x, y);
        return starsift::S_OK;
    }
    HRESULT SetAxisAngles(float west, float north) override {
        axisAngles.emplace_back(west, north);
        return starsift::S_OK;
    }
    // Each call gets the same star: seeing 3, FWHM 2.4, signal to noise 40 and no saturated
    // pixels.
    HRESULT GetStarQuality(float* seeing, float* totalIntensity, float* gaussFwhm,
                           int32_t* saturated, float* signalToNoise, int32_t* signalPixels,
                           float* backgroundDeviation) override {
        *seeing = 3.0f;
        *totalIntensity = 5000;
        *gaussFwhm = 2.4f;
        *saturated = 0;
        *signalToNoise = 40;
        *signalPixels = 30;
        *backgroundDeviation = 2;
        return starsift::S_OK;
    }
    // Always reports (0, 0), whatever SetLockPosition was given.
    HRESULT GetLockPosition(int32_t* x, int32_t* y) override {
        *x = 0;
        *y = 0;
        return starsift::S_OK;
    }
    HRESULT SetSkyPosition(float, float) override { return starsift::S_OK; }
    // Hot-pixel calls report zero pixels, so any hot-pixel handling finds none.
    HRESULT GetHotPixelCount(int32_t* count) override {
        *count = 0;
        return starsift::S_OK;
    }
    HRESULT FindHotPixels(float) override { return starsift::S_OK; }
    HRESULT LoadHotPixels(int32_t* count) override {
        *count = 0;
        return starsift::S_OK;
    }
    HRESULT SetWavelength(float) override { return starsift::S_OK; }

    uint32_t modeFlags = 0;
    std::vector<int> stackLengths;
    std::vector<std::pair<int, int>> guideTargets;
    std::vector<std::pair<int, int>> lockPositions;
    // Each pair is stored as (west, north), in the order SetAxisAngles takes them.
    std::vector<std::pair<float, float>> axisAngles;
};

}  // namespace corvale::test
