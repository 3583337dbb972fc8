#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "corvale/headless/simulated_session.h"

namespace corvale::test {

// 2024-03-20 00:00 UTC: the mount then points one hour west of the meridian.
inline constexpr std::int64_t kSimStartUnixMs = 1710892800000;

// A small, quick camera (320 x 240 at 5 frames per second) on the default setup (0.55"/px),
// no periodic error, little seeing, no files written.
inline SimulatedSessionConfig QuickConfig() {
    SimulatedSessionConfig config;
    config.camera.width = 320;
    config.camera.height = 240;
    config.camera.framesPerSecond = 5;
    config.camera.seeingArcsec = 0.3;
    config.camera.seed = 7;
    config.writeDebugLog = false;
    config.processWorkingDirectory = false;
    config.startUnixMs = kSimStartUnixMs;
    return config;
}

// Angles compared on the circle, degrees.
inline double AngleDifference(double a, double b) {
    return std::fabs(std::remainder(a - b, 360.0));
}

class SimulatedFixture : public ::testing::Test {
protected:
    std::unique_ptr<SimulatedSession> Make(const SimulatedSessionConfig& config) {
        std::string error;
        std::unique_ptr<SimulatedSession> session = SimulatedSession::Create(config, &error);
        EXPECT_TRUE(session != nullptr) << error;
        return session;
    }

    // A calibrated session that is guiding from now on.
    std::unique_ptr<SimulatedSession> MakeGuiding(const SimulatedSessionConfig& config) {
        std::unique_ptr<SimulatedSession> session = Make(config);
        if (session) {
            EXPECT_TRUE(session->Calibrate());
            EXPECT_TRUE(session->StartGuiding());
        }
        return session;
    }

    std::ostringstream messages;
};

}  // namespace corvale::test
