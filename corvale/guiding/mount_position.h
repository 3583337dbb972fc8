#pragma once

namespace corvale {

// What the guiding logic reads from the mount: position and pier side, each with the value to
// use when the mount cannot tell (not connected, pulse-guide only, or a failed read).
class MountPosition {
public:
    virtual ~MountPosition() = default;

    virtual double ReadRightAscension(double fallbackHours) = 0;
    virtual double ReadDeclination(double fallbackDegrees) = 0;
    virtual bool ReadPierSideWest(bool fallbackWest) = 0;
};

}  // namespace corvale
