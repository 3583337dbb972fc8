#pragma once

namespace corvale {

// Identifiers of the main window's timers. One scheduler holds one timer per identifier.
// Other owners may use further values (static_cast from int) as long as they do not clash.
enum class TimerId : int {
    kSessionTick = 1,       // 500 ms session tick
    kGuideStep = 2,         // once per guide period while guiding
    kPeriodicStep = 3,      // half a guide period after a guide step, then stopped
    kCalibrationStep = 5,   // 300 ms calibration state machine
    kQuickCalibration = 6,  // deprecated quick calibration: one message, then stopped
    kCenteringStep = 7,     // 300 ms centering while not guiding
    kMoveStep = 9,          // repeats the pulse of a continuous mount move
};

}  // namespace corvale
