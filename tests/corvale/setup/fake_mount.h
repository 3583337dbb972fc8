/*
 * Implements MountLink for tests. Each guide-rate write is recorded in writes before any failure
 * applies, then stored multiplied by rateScale, so a read can differ from what was written. Public
 * flags let a test switch validity, connection, rate support and failures between calls. applied
 * and guidePositions keep every settings object and position passed in, in call order.
 */
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvale/setup/mount_link.h"

namespace corvale::test {

// A telescope that keeps the guide rates written to it (in degrees per second) and can be
// told to fail any call.
class FakeMount final : public MountLink {
public:
    void ApplySetup(const MountSettings& settings) override { applied.push_back(settings); }
    void SetGuidePosition(float x, float y) override { guidePositions.emplace_back(x, y); }
    bool TelescopeValid() const override { return valid; }
    // Connected only while also valid, so clearing valid disconnects too.
    bool IsConnected() override { return valid && connected; }
    std::optional<bool> CanSetGuideRates() override { return canSetGuideRates; }
    bool SetGuideRateRightAscension(double degreesPerSecond) override {
        writes.emplace_back("RA", degreesPerSecond);
        if (failRateWrites) {
            return false;
        }
        // With rateScale 0.5, writing 0.002 stores 0.001, and that is what the next read returns.
        raRate = degreesPerSecond * rateScale;
        return true;
    }
    bool SetGuideRateDeclination(double degreesPerSecond) override {
        writes.emplace_back("Dec", degreesPerSecond);
        if (failRateWrites) {
            return false;
        }
        decRate = degreesPerSecond * rateScale;
        return true;
    }
    std::optional<double> GuideRateRightAscension() override {
        // failRateReads makes both getters answer nullopt instead of the stored rate.
        return failRateReads ? std::nullopt : std::optional<double>(raRate);
    }
    std::optional<double> GuideRateDeclination() override {
        return failRateReads ? std::nullopt : std::optional<double>(decRate);
    }
    std::optional<double> Declination() override { return declination; }

    bool valid = true;
    bool connected = true;
    // Can be set to nullopt to model a mount that gives no answer.
    std::optional<bool> canSetGuideRates = true;
    bool failRateWrites = false;
    bool failRateReads = false;
    double rateScale = 1.0;  // what the mount makes of a written rate (drivers may round)
    double raRate = 0.0;     // degrees per second
    double decRate = 0.0;
    std::optional<double> declination = 0.0;

    std::vector<MountSettings> applied;
    std::vector<std::pair<float, float>> guidePositions;
    std::vector<std::pair<std::string, double>> writes;
};

}  // namespace corvale::test
