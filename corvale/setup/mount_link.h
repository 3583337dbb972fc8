#pragma once

#include <optional>

#include "corvale/setup/mount_settings.h"

namespace corvale {

// The mount as the setup reaches it: Calculate hands the mount driver its settings and
// exchanges guide rates and declination with the telescope, a load sets the guide position,
// and a save records whether the telescope is connected. The mount driver implements it.
//
// The telescope members take and give the telescope's own units (degrees per second for
// guide rates, degrees for declination). A call that fails returns nullopt or false; none
// throws.
class MountLink {
public:
    virtual ~MountLink() = default;

    virtual void ApplySetup(const MountSettings& settings) = 0;

    // Sets both the guide position and the starting guide position (pixels).
    virtual void SetGuidePosition(float x, float y) = 0;

    // A telescope driver object exists and was created successfully.
    virtual bool TelescopeValid() const = 0;

    // The telescope reports itself connected; false without a valid driver or on failure.
    virtual bool IsConnected() = 0;

    virtual std::optional<bool> CanSetGuideRates() = 0;
    virtual bool SetGuideRateRightAscension(double degreesPerSecond) = 0;
    virtual bool SetGuideRateDeclination(double degreesPerSecond) = 0;
    virtual std::optional<double> GuideRateRightAscension() = 0;
    virtual std::optional<double> GuideRateDeclination() = 0;
    virtual std::optional<double> Declination() = 0;
};

}  // namespace corvale
