#pragma once

#include "corvale/capture/video_capture.h"

namespace corvale {

// Exposure and gain of an open V4L2 device (the capture source's descriptor). Exposure is in
// milliseconds (the device counts 100 us); a device without the control, or a descriptor of -1,
// gives available=false and changes nothing.
ControlRange ReadV4l2Exposure(int fd);
// Switches automatic exposure off, then sets the value clamped to the device's range.
bool SetV4l2Exposure(int fd, double milliseconds);
ControlRange ReadV4l2Gain(int fd);
bool SetV4l2Gain(int fd, double value);

}  // namespace corvale
