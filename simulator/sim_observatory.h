#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "simulator/sim_camera.h"
#include "simulator/sim_exposure.h"
#include "simulator/sim_mount.h"
#include "simulator/sim_observatory_options.h"
#include "simulator/sim_seeing.h"
#include "simulator/sim_truth_log.h"

namespace corvale::sim {

// One simulated sky for every device that looks at it: one clock, one mount, one guide camera
// (its geometry, star and sky), seeing that moves in time, and the truth log. A camera with
// exposures integrates this sky over its exposure, so it sees the mount's periodic error,
// drift and guide pulses during the exposure and the seeing averaged over it.
//
// Threads: the mount and the truth log are guarded by SkyLock(), which every device on this
// sky holds while it talks to the mount. Expose takes the lock itself, only while it reads the
// mount; the rest of it runs unlocked (one exposure at a time per camera).
class SimObservatory {
public:
    SimObservatory(const Clock& clock, SimObservatoryOptions options);
    SimObservatory(const SimObservatory&) = delete;
    SimObservatory& operator=(const SimObservatory&) = delete;

    const Clock& GetClock() const { return clock_; }
    const SimObservatoryOptions& Options() const { return options_; }
    std::mutex& SkyLock() { return skyLock_; }
    SimMount& Mount() { return mount_; }
    const SimCamera& Camera() const { return camera_; }

    // Time 0 of the run on the clock's process time base.
    std::int64_t OriginMs() const { return originMs_; }

    const SimSensor& Sensor() const { return sensor_; }
    double PixelSizeMicrometres() const { return options_.pixelSizeMicrometres; }

    // Renders an exposure that has ended. Deterministic for a seed: the noise of an exposure
    // depends only on its start time, the seeing only on the time.
    SimExposureImage Expose(const SimExposureSettings& settings);

    // Where the star was during the exposure, with the seeing (unbinned sensor pixels).
    std::vector<SimStarSample> StarTrack(std::int64_t startMs, std::int64_t durationMs);

    // The truth log; use under SkyLock().
    SimTruthLog& Truth() { return truth_; }

    // Takes the lock and writes the truth rows due before now.
    void CatchUpTruth();

private:
    const Clock& clock_;
    SimObservatoryOptions options_;
    std::int64_t originMs_ = 0;
    std::mutex skyLock_;
    SimMount mount_;
    SimCamera camera_;
    SimSensor sensor_;
    std::mutex seeingLock_;
    SimSeeing seeing_;
    SimTruthLog truth_;
};

}  // namespace corvale::sim
