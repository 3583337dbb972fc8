/*
 * Keeps the setup's stored calibration and the guider's Calibration object in step. Calibrate
 * writes a calibration run's angles and image scale into the setup. UsePrevCal restores the stored
 * calibration and records the geometry it was made under in the CalibrationState word.
 * SetForPierside starts from the rotation and reversals stored at calibration time, then adjusts
 * them when the pier side or rotator angle has changed since. CalibFromSetup is the common last
 * step that pushes the setup values into the Calibration, and MeridFlip toggles the session's pier
 * side before calling SetForPierside. Every log line goes through Log, so the sink may be null
 * throughout.
 */
#include "corvale/guiding/calibration_setup.h"

#include <cmath>

#include "corvale/setup/calibration_state.h"
#include "corvale/setup/derived_values.h"
#include "platform/c_format.h"
#include "platform/numeric_cast.h"

namespace corvale {

namespace {

void Log(LogSink* log, const std::string& text) {
    if (log != nullptr) {
        log->Write(text);
    }
}

// `bit` is a mask such as kCalStateWestPierSide, not a bit index; the result is true when any bit
// of that mask is set in `word`.
bool Bit(int word, int bit) {
    return (word & bit) != 0;
}

// Brings `angle` into [low, low + 360] by whole turns.
double IntoTurnFrom(double angle, double low) {
    // fmod with an infinite or NaN argument yields NaN, so such inputs come back unchanged rather
    // than turned into NaN.
    if (!std::isfinite(angle) || !std::isfinite(low)) {
        return angle;
    }
    // fmod keeps the sign of its first argument, so an angle below `low` lands under it and is
    // lifted one turn; e.g. angle 10, low 350 gives 350 + (-340) = 10, then 370.
    angle = low + std::fmod(angle - low, 360.0);
    if (angle < low) {
        angle += 360.0;
    }
    return angle;
}

}  // namespace

double CalibratedFocalLength(const SetupData& setup) {
    // Calibrate sets CalFactor to measured focal length over FNum x Aperture x Barlow, so after a
    // usable run this returns the measured focal length; with CalFactor 1 it is the nominal one.
    return static_cast<double>(setup.FNum) * setup.Barlow * setup.CalFactor * setup.Aperture;
}

int CalibrationStateWord(const SetupData& setup, const SetupSessionValues& session,
                         bool runInProgress) {
    int word = 0;
    word |= session.WestPierSide ? kCalStateWestPierSide : 0;
    word |= session.Rot180OnFlip ? kCalStateRot180OnFlip : 0;
    word |= session.NSRevOnFlip ? kCalStateNSRevOnFlip : 0;
    word |= session.EWRevOnFlip ? kCalStateEWRevOnFlip : 0;
    word |= setup.NSReversed ? kCalStateNSReversed : 0;
    word |= setup.EWReversed ? kCalStateEWReversed : 0;
    word |= session.CalibrationRunCompleted ? kCalStateRunCompleted : 0;
    word |= session.MountCalibrated ? kCalStateCalibrated : 0;
    word |= runInProgress ? kCalStateRunInProgress : 0;
    return word;
}

void Calibrate(SetupModel& model, const Calibration& calibration, double pixelsPerArcsec,
               double nsCheck, double westDeg, double northDeg, LogSink* log) {
    SetupData& setup = model.Data();
    Log(log, "Doing Calibrate");
    Log(log,
        FormatC("ewrate nsrate wangle nangle %f %f %f %f", static_cast<double>(calibration.EWRate),
                static_cast<double>(calibration.NSRate), westDeg, northDeg));
    // A zero nsCheck only resets CalFactor to 1; rotation, parity and MountCalibrated keep their
    // previous values.
    if (nsCheck == 0.0) {
        setup.CalFactor = 1.0f;
    } else {
        model.Session().MountCalibrated = true;
        setup.Rotation = SaturateToFloat(westDeg);
        // Turns the image scale into a focal length in the pixel size's units; e.g. 0.5 px/arcsec
        // with PixSize 0.0056 gives about 0.0028 x 206265 = 577.5.
        const double focalLength = pixelsPerArcsec * setup.PixSize * kArcSecPerRadian;
        // When both angles are 0 the parity is left as it was.
        if (westDeg != 0.0 || northDeg != 0.0) {
            Log(log, "Doing SetParity");
            Log(log, FormatC("scopesetupinv %f %f", westDeg, northDeg));
            // North is brought into the turn starting at West, so the difference is in [0, 360);
            // e.g. West 10, North 280 gives 270, above 180, so parity is set; North 100 gives 90,
            // so it is not.
            northDeg = IntoTurnFrom(northDeg, westDeg);
            setup.ViewParity = northDeg - westDeg > 180.0;
            Log(log,
                FormatC("scopesetupinv2 %f %f %d\n", westDeg, northDeg, setup.ViewParity ? 1 : 0));
        }
        const double optics =
            static_cast<double>(setup.FNum) * setup.Aperture * static_cast<double>(setup.Barlow);
        // When FNum, Aperture or Barlow is 0, the division gives an infinite or NaN factor, which
        // the check below rejects so the old CalFactor stays.
        const double factor = focalLength / optics;
        // A factor that is not a positive number would make every later scale infinite.
        if (factor > 0.0 && std::isfinite(factor)) {
            setup.CalFactor = SaturateToFloat(factor);
        } else {
            Log(log, FormatC("Calibrate: calibration factor %f not usable, kept %f", factor,
                             static_cast<double>(setup.CalFactor)));
        }
    }
    // Runs on both branches, so the derived values always reflect whatever CalFactor and rotation
    // this call left.
    model.Calculate();
    Log(log,
        FormatC("AfterCalculate EWRate NSRate WAngle NAngle parity nsrev ewrev %f %f %f %f "
                "%d %d %d",
                static_cast<double>(calibration.EWRate), static_cast<double>(calibration.NSRate),
                static_cast<double>(calibration.WAngle), static_cast<double>(calibration.NAngle),
                setup.ViewParity ? 1 : 0, setup.NSReversed ? 1 : 0, setup.EWReversed ? 1 : 0));
}

void CalibFromSetup(const SetupModel& model, Calibration& calibration, LogSink* log) {
    const SetupData& setup = model.Data();
    // The scale comes from the derived values, so Calculate must have run since the setup last
    // changed; UsePrevCal calls Calculate right before this call.
    calibration.SetScale(model.Derived().ArcSecPerPixel);
    calibration.NSReversed = setup.NSReversed;
    calibration.EWReversed = setup.EWReversed;
    calibration.CalibFromLoad(setup.Rotation, CalibratedFocalLength(setup), setup.ViewParity,
                              setup.PixSize, setup.RARate, setup.DecRate, setup.Declination, log);
}

void SetForPierside(SetupModel& model, Calibration& calibration, MountPosition& mount,
                    LogSink* log) {
    SetupData& setup = model.Data();
    SetupSessionValues& session = model.Session();
    const int state = setup.CalibrationState;
    // Each call starts again from the values recorded at calibration time, so repeated calls or
    // flips do not pile up on one another.
    setup.Rotation = setup.CalibrationStateRotation;
    setup.EWReversed = Bit(state, kCalStateEWReversed);
    setup.NSReversed = Bit(state, kCalStateNSReversed);

    const bool pierWest = mount.ReadPierSideWest(session.WestPierSide);
    Log(log, pierWest ? "Pierside West" : "Pierside East");
    // The current side is compared with the side recorded in the state word, not with the previous
    // call's result.
    if (pierWest != Bit(state, kCalStateWestPierSide)) {
        Log(log, "Opposite calibrated side");
        if (session.Rot180OnFlip) {
            Log(log, "Flipping rotation 180");
            // Turns the stored rotation half a turn, staying in [0, 360); e.g. 100 gives -80 + 360
            // = 280, and 250 gives 70.
            float rotation = setup.CalibrationStateRotation - 180.0f;
            if (rotation < 0.0f) {
                rotation += 360.0f;
            }
            setup.Rotation = rotation;
        } else {
            Log(log, "Did not flip rotation 180");
        }
        if (session.NSRevOnFlip) {
            setup.NSReversed = !setup.NSReversed;
        }
        if (session.EWRevOnFlip) {
            setup.EWReversed = !setup.EWReversed;
        }
    } else {
        Log(log, "Pier side is same as when calibrated");
    }

    // Rotator changes of 5 degrees or less are ignored. A larger change is added, or subtracted
    // when ReverseRotator is set; e.g. calibrated at 10, now 40, rotation 350 gives 380, which the
    // wrap below turns into 20.
    if (std::fabs(setup.CalibrationStateRotatorAngle - setup.RotatorAngle) > 5.0f) {
        Log(log, "Rotator angle changed from cal so applying difference");
        const float diff = setup.RotatorAngle - setup.CalibrationStateRotatorAngle;
        setup.Rotation += setup.ReverseRotator ? -diff : diff;
    } else {
        Log(log, "Rotator angle is same as when cal so no impact");
    }
    // A single wrap each way, enough for values within one turn outside [0, 360].
    if (setup.Rotation > 360.0f) {
        setup.Rotation -= 360.0f;
    }
    if (setup.Rotation < 0.0f) {
        setup.Rotation += 360.0f;
    }

    // The declination read from the mount replaces the stored one before CalibFromSetup uses it
    // for the rates.
    setup.Declination = SaturateToFloat(mount.ReadDeclination(setup.Declination));
    CalibFromSetup(model, calibration, log);
    Log(log, FormatC("After SetForPierside - calstatebeforex, calstateafterx, pierside, rotation, "
                     "rotator, rotatorwhencal: %x %x %d %f %f %f\n",
                     static_cast<unsigned>(state), static_cast<unsigned>(setup.CalibrationState),
                     pierWest ? 1 : 0, static_cast<double>(setup.Rotation),
                     static_cast<double>(setup.RotatorAngle),
                     static_cast<double>(setup.CalibrationStateRotatorAngle)));
}

void UsePrevCal(SetupModel& model, Calibration& calibration, bool runInProgress, LogSink* log) {
    Log(log, "UsePrevCal");
    SetupData& setup = model.Data();
    SetupSessionValues& session = model.Session();
    // Calculate runs before CalibFromSetup so the scale it reads is current, and runs again after
    // it.
    session.MountCalibrated = true;
    model.Calculate();
    CalibFromSetup(model, calibration, log);
    model.Calculate();
    int word = setup.CalibrationState;
    // Only after a completed run is the current geometry written into the load-mask bits and the
    // current rotation stored; otherwise the loaded bits and rotation stay as they were.
    if (session.CalibrationRunCompleted) {
        setup.CalibrationStateRotation = setup.Rotation;
        word = (word & ~kCalStateLoadMask) |
               (CalibrationStateWord(setup, session, false) & kCalStateLoadMask);
    }
    // Bits outside the load mask are only ever ORed in, so once set in the stored word they stay
    // set.
    word |= CalibrationStateWord(setup, session, runInProgress) & ~kCalStateLoadMask;
    setup.CalibrationState = word;
}

void MeridFlip(SetupModel& model, Calibration& calibration, MountPosition& mount, LogSink* log) {
    // The toggled session side goes to SetForPierside, which passes it to the mount reading.
    model.Session().WestPierSide = !model.Session().WestPierSide;
    SetForPierside(model, calibration, mount, log);
}

}  // namespace corvale
