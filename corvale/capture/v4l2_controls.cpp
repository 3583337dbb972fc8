/*
 * Maps a V4L2 device's exposure and gain to ControlRange through VIDIOC_QUERYCTRL, G_CTRL and
 * S_CTRL, scaling between the caller's units and the device's. Both Read and Write go through
 * Query first. A negative descriptor or a missing or disabled control therefore gives an
 * unavailable range or false, without touching the device.
 */
#include "corvale/capture/v4l2_controls.h"

#include <linux/videodev2.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace corvale {

namespace {

constexpr double kExposureUnitsPerMs = 10;  // the device counts 100 us

// Retries a call cut short by a signal (EINTR), so that a signal is not taken for a failed
// control.
int Ioctl(int fd, unsigned long request, void* argument) {
    int result = 0;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

bool Query(int fd, std::uint32_t id, v4l2_queryctrl& query) {
    if (fd < 0) {
        return false;
    }
    query = {};
    query.id = id;
    // A control the driver reports as disabled is treated as absent.
    return Ioctl(fd, VIDIOC_QUERYCTRL, &query) == 0 && (query.flags & V4L2_CTRL_FLAG_DISABLED) == 0;
}

ControlRange Read(int fd, std::uint32_t id, double scale) {
    ControlRange range;
    v4l2_queryctrl query;
    if (!Query(fd, id, query)) {
        return range;
    }
    v4l2_control control{};
    control.id = id;
    if (Ioctl(fd, VIDIOC_G_CTRL, &control) != 0) {
        return range;
    }
    range.available = true;
    // With scale 10, a device range of 1 to 5000 reads as 0.1 to 500 ms.
    range.minimum = query.minimum / scale;
    range.maximum = query.maximum / scale;
    range.value = control.value / scale;
    return range;
}

bool Write(int fd, std::uint32_t id, double value, double scale) {
    v4l2_queryctrl query;
    if (!Query(fd, id, query) || !std::isfinite(value)) {
        return false;
    }
    v4l2_control control{};
    control.id = id;
    // The value is clamped in device units, then rounded. For example, 12.34 ms becomes 123.4 and
    // then 123, while 1000 ms with a maximum of 5000 becomes 5000.
    control.value = static_cast<std::int32_t>(std::lround(std::clamp(
        value * scale, static_cast<double>(query.minimum), static_cast<double>(query.maximum))));
    return Ioctl(fd, VIDIOC_S_CTRL, &control) == 0;
}

}  // namespace

ControlRange ReadV4l2Exposure(int fd) {
    return Read(fd, V4L2_CID_EXPOSURE_ABSOLUTE, kExposureUnitsPerMs);
}

bool SetV4l2Exposure(int fd, double milliseconds) {
    v4l2_queryctrl query;
    // Automatic exposure is switched to manual when the device has that control. That call's own
    // result is ignored; only Write decides the return value.
    if (Query(fd, V4L2_CID_EXPOSURE_AUTO, query)) {
        v4l2_control manual{};
        manual.id = V4L2_CID_EXPOSURE_AUTO;
        manual.value = V4L2_EXPOSURE_MANUAL;
        Ioctl(fd, VIDIOC_S_CTRL, &manual);
    }
    return Write(fd, V4L2_CID_EXPOSURE_ABSOLUTE, milliseconds, kExposureUnitsPerMs);
}

ControlRange ReadV4l2Gain(int fd) {
    // Scale 1 passes gain through in the device's own units.
    return Read(fd, V4L2_CID_GAIN, 1);
}

bool SetV4l2Gain(int fd, double value) {
    return Write(fd, V4L2_CID_GAIN, value, 1);
}

}  // namespace corvale
