#pragma once

#include "corvale/guiding/calibration.h"
#include "corvale/guiding/mount_position.h"
#include "corvale/setup/setup_model.h"

namespace corvale {

// Calibrated focal length (mm) of the setup: FNum x Barlow x CalFactor x Aperture.
double CalibratedFocalLength(const SetupData& setup);

// Stores a calibration run's result in the setup: p pixels per arc-second, nsCheck (0 keeps
// only CalFactor = 1), and the measured West and North angles in degrees. Runs Calculate.
void Calibrate(SetupModel& setup, const Calibration& calibration, double pixelsPerArcsec,
               double nsCheck, double westDeg, double northDeg, LogSink* log);

// Rebuilds the calibration for the pier side and rotator angle of now from the one stored at
// calibration time.
void SetForPierside(SetupModel& setup, Calibration& calibration, MountPosition& mount,
                    LogSink* log);

// Restores the stored calibration (button "Use Prev Cal", and at start-up).
void UsePrevCal(SetupModel& setup, Calibration& calibration, bool runInProgress, LogSink* log);

// The mount changed sides of the pier.
void MeridFlip(SetupModel& setup, Calibration& calibration, MountPosition& mount, LogSink* log);

// Rebuilds the vectors and rates from the setup's stored calibration as it stands.
void CalibFromSetup(const SetupModel& setup, Calibration& calibration, LogSink* log);

// The CalibrationState word: bits 0 to 5 from the current geometry settings, 6 to 8 from the
// three state flags.
int CalibrationStateWord(const SetupData& setup, const SetupSessionValues& session,
                         bool runInProgress);

}  // namespace corvale
