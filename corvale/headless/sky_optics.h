#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvale/setup/setup_data.h"

namespace corvale {

// What a simulated or served sky tells of its optics. A fresh setup keeps its default optics
// (0.55"/px), which on another sky sizes the calibration legs wrong and draws the calibration
// factor warning.
struct SkyOptics {
    std::optional<double> arcsecPerPixel;  // the sky's image scale, as given by the user
    std::optional<double> pixelSizeUm;     // as the camera reports it
    std::optional<double> focalLengthMm;   // as the telescope reports it
    std::string pixelSizeSource;           // where they came from, for the note
    std::string focalLengthSource;
    std::string scaleSource;
};

// Fits the setup's pixel size (PixSize) and focal ratio (FNum) to the sky: a reported pixel
// size and focal length are taken, and a given scale is met by changing whichever of the two
// the sky did not report (the pixel size first). Values the user set on the command line are
// kept (`keepPixSize`, `keepFNum`). Returns a note of what was used; empty when nothing changed.
std::string FitSetupOptics(SetupData& setup, const SkyOptics& sky, bool keepPixSize, bool keepFNum);

// True when one of the "Key=Value" settings sets `key` (any letter case).
bool SettingsSetKey(const std::vector<std::string>& settings, std::string_view key);

// Asks a served sky (Alpaca camera/0 and telescope/0 at host:port) for the camera's pixel size
// and the telescope's focal length; members it does not answer stay unknown.
SkyOptics ReadServedOptics(const std::string& host, int port);

}  // namespace corvale
