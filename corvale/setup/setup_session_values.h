#pragma once

namespace corvale {

// Values held with the setup but not stored in the setup file: every run starts with these.
struct SetupSessionValues {
    float ShiftRateEast = 0;   // arc-seconds per hour
    float ShiftRateNorth = 0;  // arc-seconds per hour
    float Wavelength = 550;    // nm, for the Airy FWHM
    bool NegativeImage = false;
    bool VerboseLogging = false;
    bool BlockEWCorr = false;
    bool Occultation = false;
    bool IndoorPE = false;
    bool UpsideDown = false;
    bool WestPierSide = false;
    bool Rot180OnFlip = false;
    bool NSRevOnFlip = false;
    bool EWRevOnFlip = false;
    int ExposureMin = -10;
    int ExposureMax = 5;
    int GainMin = 1;
    int GainMax = 100;
    bool MountCalibrated = false;
    bool CalibrationRunCompleted = false;
};

}  // namespace corvale
