#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/clock.h"
#include "simulator/sim_camera_options.h"
#include "simulator/sim_image_geometry.h"
#include "simulator/sim_mount.h"
#include "simulator/sim_random.h"
#include "simulator/sim_sky_background.h"

namespace corvale::sim {

// What only the simulator knows about one moment of the run.
struct SimFrameTruth {
    std::int64_t frameIndex = -1;  // -1: not a rendered frame
    std::int64_t timeMs = 0;       // on the clock's process time base
    SimImagePoint star;            // the star's image position without seeing
    SimImagePoint seen;            // where this frame shows it (with seeing)
    double eastArcsec = 0;         // the mount's pointing minus its target, on the sky
    double northArcsec = 0;
    bool pierWest = false;
    double westAngleDeg = 0;  // the image orientation in force
};

// A guide camera looking at one star through the simulated mount: every frame shows the star
// where the mount points at the frame's time, moved by seeing, on a noisy sky, as an 8-bit gray
// image. Frames come at a fixed rate on the clock's process time base, counted from the
// camera's construction; a frame may be rendered after its time has passed (the mount answers
// for past times), so a host can render the frames that fell due whenever it next looks.
// Deterministic for a seed. Not thread-safe.
class SimCamera {
public:
    SimCamera(const Clock& clock, const SimMount& mount, SimCameraOptions options);

    const SimCameraOptions& Options() const { return options_; }
    int Width() const { return options_.width; }
    int Height() const { return options_.height; }
    std::size_t FrameBytes() const;

    // Star width in pixels (Gaussian sigma) and its total signal, gray levels.
    double SigmaPixels() const { return sigmaPx_; }
    double StarFlux() const { return flux_; }
    const SimSkyBackground& Sky() const { return sky_; }

    // The time of the next frame to render, and the frames rendered so far.
    std::int64_t NextFrameTimeMs() const;
    std::int64_t FramesRendered() const { return framesRendered_; }

    // Renders the next frame into `gray` (FrameBytes() bytes, packed rows, top-down). A buffer
    // of another size is left alone and the frame is skipped (frameIndex -1).
    SimFrameTruth RenderNextFrame(std::span<std::uint8_t> gray);
    // Frames due before `timeMs` that nobody took (no pipeline ran) are passed over unrendered;
    // the frame due at `timeMs` is the next one.
    void SkipFramesBefore(std::int64_t timeMs);

    // The truth at any time from the mount's memory onwards, without seeing.
    SimFrameTruth TruthAt(std::int64_t timeMs) const;

    // The orientation of the image on either side of the pier.
    SimImageGeometry GeometryFor(bool pierWest) const {
        return SimImageGeometry(options_, pierWest);
    }

    // The share of the star's light that clouds let through at `timeMs`.
    double CloudTransmissionAt(std::int64_t timeMs) const;

    // The camera rotator is turned.
    void SetRotatorDeg(double degrees) { options_.rotatorDeg = degrees; }

private:
    void AddStar(std::span<std::uint8_t> gray, double cx, double cy, double flux);
    void AddHotPixels(std::span<std::uint8_t> gray) const;

    const Clock& clock_;
    const SimMount& mount_;
    SimCameraOptions options_;
    std::int64_t originMs_ = 0;
    std::int64_t framesRendered_ = 0;
    double sigmaPx_ = 1;
    double flux_ = 0;
    SimRandom random_;
    SimSkyBackground sky_;
    std::vector<std::size_t> hotPixels_;
    std::vector<double> weightsX_;  // scratch: the star's share per column and row
    std::vector<double> weightsY_;
};

}  // namespace corvale::sim
