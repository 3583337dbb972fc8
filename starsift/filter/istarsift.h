#pragma once

#include <cstdint>

#include "corvale_build_info.h"
#include "starsift/engine/result_code.h"

namespace starsift {

// The guard argument of GetVersion: the integer part of atan(1) x 100000.
inline constexpr int32_t VersionMagic = 78539;

inline constexpr int32_t kVersionMajor = CORVALE_VERSION_MAJOR;
inline constexpr int32_t kVersionMinor = CORVALE_VERSION_MINOR;
inline constexpr int32_t kVersionBuild = CORVALE_VERSION_PATCH;

// Identifiers of the component registration, kept for reference only: the element is
// created by its factory name "starsift".
inline constexpr const char* kIStarsiftInterfaceId = "{D8BEC29C-2C38-409C-8F3C-FAD2B9832889}";
inline constexpr const char* kStarsiftClassId = "{15493E61-9D30-49AE-9E75-04EF83C498F2}";
inline constexpr const char* kStarsiftPropertyPageClassId =
    "{DDD48397-2B5B-460A-882A-5DAF95CB05EC}";

// The contract between the main program and the video filter. The order of the operations is
// part of the contract. Every operation returns S_OK unless stated; out arguments point to
// caller-owned variables, and a null one gives E_POINTER with nothing changed. The filter owns
// the object: callers never delete it.
class IStarsift {
public:
    // E_POINTER when |level| is null.
    virtual HRESULT GetContrastLevel(int8_t* level) = 0;
    // |changeTime| is ignored.
    virtual HRESULT SetContrastLevel(int8_t level, uint32_t changeTime) = 0;
    virtual HRESULT ResetContrastLevel() = 0;
    // A set DumpImage bit becomes a one-shot dump request and is stored cleared.
    virtual HRESULT SetModeFlags(uint32_t flags) = 0;
    virtual HRESULT GetModeFlags(uint32_t* flags) = 0;
    virtual HRESULT SetDisplayLow(int32_t level) = 0;
    virtual HRESULT SetDisplayHigh(int32_t level) = 0;
    // Recomputes the reference diffraction profile.
    virtual HRESULT SetOptics(float fNumber, float obstruction, float pixelSizeMicrometres,
                              float apertureMillimetres, float airyFwhmArcsec) = 0;
    virtual HRESULT GetStar(float* x, float* y, float* background, float* fwhm,
                            float* intensity) = 0;
    // The stack length is clamped to 1..60.
    virtual HRESULT SetStacking(int32_t stackLength, float acceptFraction, int32_t starThreshold,
                                float frameRate) = 0;
    // 6, 1, 0 when |guard| is VersionMagic, else 0, 0, 0; S_OK in both cases.
    virtual HRESULT GetVersion(int32_t guard, int32_t* major, int32_t* minor, int32_t* build) = 0;
    // Each text is kept to its first 127 characters; a null text is stored empty.
    virtual HRESULT SetObserverTexts(const char* userName, const char* scopeDescription,
                                     const char* location) = 0;
    // The absolute values are used. Reallocates every frame-sized image and reloads the hot
    // pixel list.
    virtual HRESULT SetFrameSize(int32_t width, int32_t height) = 0;
    virtual HRESULT SetLockRadius(int32_t radius) = 0;
    // Holds the lock at (x, y) for the next stack-length frames.
    virtual HRESULT SetLockPosition(int32_t x, int32_t y) = 0;
    virtual HRESULT SetGuideTarget(int32_t x, int32_t y) = 0;
    virtual HRESULT SetAxisAngles(float westRadians, float northRadians) = 0;
    virtual HRESULT GetStarQuality(float* seeing, float* totalIntensity, float* gaussFwhm,
                                   int32_t* saturated, float* signalToNoise, int32_t* signalPixels,
                                   float* backgroundDeviation) = 0;
    virtual HRESULT GetLockPosition(int32_t* x, int32_t* y) = 0;
    virtual HRESULT SetSkyPosition(float raHours, float decDegrees) = 0;
    virtual HRESULT GetHotPixelCount(int32_t* count) = 0;
    // Detects hot pixels on the current gray frame and saves the hot pixel file.
    virtual HRESULT FindHotPixels(float nsigma) = 0;
    // Reads the hot pixel file again.
    virtual HRESULT LoadHotPixels(int32_t* count) = 0;
    virtual HRESULT GetFrameCounter(int32_t* count) = 0;
    // Recomputes the reference diffraction profile.
    virtual HRESULT SetWavelength(float micrometres) = 0;

protected:
    IStarsift() = default;
    IStarsift(const IStarsift&) = default;
    IStarsift& operator=(const IStarsift&) = default;
    virtual ~IStarsift() = default;
};

}  // namespace starsift
