#pragma once

#include <cstdint>

#include "corvale/telemetry/remote_command.h"

namespace corvale {

// The values the remote commands carry, decoded as the commands define them.

struct RemoteShiftRates {
    float east = 0;  // arc-seconds per hour
    float north = 0;
};

// QV_RemoteSetShift: each number is the rate plus 10000.
RemoteShiftRates ShiftRatesOf(const RemoteCommand& command);

// QV_RemoteRotatorAngle: tenths of a degree.
float RotatorAngleOf(const RemoteCommand& command);

struct RemoteDither {
    float sigma = 0;      // pixels
    float maxRadius = 0;  // pixels
};

// QV_RemoteDitherRadius: tenths of an arc-second, halved and turned into pixels at
// `arcsecPerPixel` (1 when that is below 0.00001); at least 3 pixels of sigma, the maximum
// radius twice the sigma.
RemoteDither DitherOf(const RemoteCommand& command, float arcsecPerPixel);

// QV_RemoteCentroidType: the two low bits of the number placed in bits 6 and 7 of `modeFlags`;
// 4 selects the fitted position (the FitPosition bit, bits 6 and 7 clear), which any other
// number clears.
std::uint32_t ModeFlagsWithCentroidType(std::uint32_t modeFlags, const RemoteCommand& command);

}  // namespace corvale
