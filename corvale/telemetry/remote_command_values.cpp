#include "corvale/telemetry/remote_command_values.h"

#include "starsift/engine/mode_flags.h"

namespace corvale {

namespace {

constexpr std::int32_t kShiftOffset = 10000;

}  // namespace

RemoteShiftRates ShiftRatesOf(const RemoteCommand& command) {
    // In 64 bits: the offset must not overflow at the ends of the 32-bit range.
    return RemoteShiftRates{
        static_cast<float>(static_cast<std::int64_t>(command.wParam) - kShiftOffset),
        static_cast<float>(static_cast<std::int64_t>(command.lParam) - kShiftOffset)};
}

float RotatorAngleOf(const RemoteCommand& command) {
    return static_cast<float>(command.wParam * 0.1);
}

RemoteDither DitherOf(const RemoteCommand& command, float arcsecPerPixel) {
    const float scale = arcsecPerPixel < 0.00001f ? 1.0f : arcsecPerPixel;
    const float r = static_cast<float>(command.wParam * 0.1 * 0.5 / scale);
    if (r < 3.0f) {
        return RemoteDither{3.0f, 6.0f};
    }
    return RemoteDither{r, 2.0f * r};
}

std::uint32_t ModeFlagsWithCentroidType(std::uint32_t modeFlags, const RemoteCommand& command) {
    // 4 (Fit) lies outside the four window choices clients have sent; any other number keeps
    // its two low bits.
    const int mode = command.wParam == starsift::kFitStackMode
                         ? starsift::kFitStackMode
                         : static_cast<int>(static_cast<std::uint32_t>(command.wParam) & 3u);
    return starsift::WithStackingChoice(modeFlags, mode);
}

}  // namespace corvale
