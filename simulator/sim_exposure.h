#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "simulator/sim_random.h"

namespace corvale::sim {

// One exposure as a camera is told to take it. The frame is given in binned pixels of the
// sensor, as an Alpaca camera counts them.
struct SimExposureSettings {
    std::int64_t startMs = 0;  // on the clock's process time base
    std::int64_t durationMs = 0;
    bool light = true;  // false: the shutter stays closed (dark or bias frame)
    int binX = 1;
    int binY = 1;
    int startX = 0;
    int startY = 0;
    int numX = 0;
    int numY = 0;
    int gain = 1;  // ADU per electron
};

// Where the star was while the shutter was open: image positions in unbinned sensor pixels
// (seeing included) and the time spent there.
struct SimStarSample {
    double x = 0;
    double y = 0;
    double seconds = 0;
    double transmission = 1;  // the share of the star's light that clouds let through
};

// What the sensor turns light into, in electrons of one unbinned pixel.
struct SimSensor {
    int width = 0;  // unbinned pixels
    int height = 0;
    double sigmaPixels = 1;              // the star's Gaussian width
    double starElectronsPerSecond = 0;   // the whole star
    double skyElectronsPerSecond = 0;    // per pixel
    double readNoiseElectrons = 0;       // RMS, once per read (binned) pixel
    bool photonNoise = true;             // shot noise on star and sky
    int maxAdu = 65535;                  // pixels clip here
    std::vector<std::size_t> hotPixels;  // unbinned indices (y * width + x); read as maxAdu
};

// A finished exposure: numX by numY binned pixels in ADU, packed rows, top-down.
struct SimExposureImage {
    int width = 0;
    int height = 0;
    std::vector<std::int32_t> adu;

    std::int32_t At(int x, int y) const {
        return adu[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)];
    }
};

// Integrates the star along its track and the sky over the exposure, then reads the sensor out
// once: photon noise on the sum, one read noise per binned pixel, gain, clipping. The settings
// must describe a frame inside the sensor (the camera checks that before it starts).
SimExposureImage RenderSimExposure(const SimSensor& sensor, const SimExposureSettings& settings,
                                   std::span<const SimStarSample> track, SimRandom& noise);

}  // namespace corvale::sim
