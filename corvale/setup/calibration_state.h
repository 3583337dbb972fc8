#pragma once

namespace corvale {

// Bits of the packed `CalibrationState` word.
inline constexpr int kCalStateWestPierSide = 1;
inline constexpr int kCalStateRot180OnFlip = 2;
inline constexpr int kCalStateNSRevOnFlip = 4;
inline constexpr int kCalStateEWRevOnFlip = 8;
inline constexpr int kCalStateNSReversed = 16;
inline constexpr int kCalStateEWReversed = 32;
inline constexpr int kCalStateRunCompleted = 64;
inline constexpr int kCalStateCalibrated = 128;
inline constexpr int kCalStateRunInProgress = 256;

// Only the geometry bits survive a load; the state bits describe the run that saved them.
inline constexpr int kCalStateLoadMask = 63;

}  // namespace corvale
