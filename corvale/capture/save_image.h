#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/prompt.h"
#include "starsift/filter/istarsift.h"

namespace corvale {

inline constexpr const char* kSaveImageProblem =
    "Problem saving image.  Make sure output directory is set properly in the Setup dialog.";
inline constexpr const char* kDumpSemaphoreFile = "DumpImage.sem";
inline constexpr std::uint32_t kSemaphorePollMs = 100;
// The filter answers on its next frame; a stream that has stopped never answers.
inline constexpr std::uint32_t kSemaphoreTimeLimitMs = 5000;

// Turns a drawing file into a PNG; false when it could not.
using DrawingConverter =
    std::function<bool(const std::filesystem::path& drawing, const std::filesystem::path& png)>;

struct SkyPosition {
    float raHours = 0.0f;
    float decDegrees = 0.0f;
};

struct SaveImageRequest {
    std::filesystem::path outputDirectory;  // where the filter writes its files
    std::string userName;
    std::string scopeDesc;
    // The main window's copy of the mode flags; DumpImage is added for this request only, so
    // the copy never keeps it.
    std::uint32_t modeFlags = 0;
    // With a mount connected: its right ascension and its declination (the setup's
    // Declination when the mount cannot report one). Without a mount the filter gets (0, 0).
    std::optional<SkyPosition> mountPosition;
    float westAngle = 0.0f;  // calibrated axis angles, radians
    float northAngle = 0.0f;
};

struct SaveImageServices {
    const Clock& clock;
    // Lets `ms` pass on the calling thread while the filter goes on receiving frames.
    std::function<void(std::uint32_t ms)> sleep;
    Prompt& prompt;
    DrawingConverter convert;
};

enum class SaveImageStatus {
    Saved,
    NoFilter,
    RequestRefused,
    TimedOut,
    SemaphoreUnreadable,
    ConversionFailed,
};

struct SaveImageResult {
    SaveImageStatus status = SaveImageStatus::NoFilter;
    std::filesystem::path liveViewPng;
    std::filesystem::path starPanelPng;
};

// "Save Image": asks the filter for a dump, waits for its semaphore "DumpImage.sem" (polling
// every 100 ms, for at most 5 s, blocking the calling thread as a modal wait does), and turns
// the two drawing files it names into "QV_Screen_..." and "QV_..." PNG files, deleting each
// drawing once converted. Any failure shows kSaveImageProblem once. Does nothing without a
// filter.
SaveImageResult SaveImage(starsift::IStarsift* filter, const SaveImageRequest& request,
                          SaveImageServices& services);

}  // namespace corvale
