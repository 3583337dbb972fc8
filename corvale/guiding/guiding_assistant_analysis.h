#pragma once

#include <string>
#include <vector>

#include "corvale/guiding/frame_star.h"

namespace corvale {

// How image pixels map to the sky for the analysis. Without a calibration the two axes are
// the camera's x and y.
struct AssistantAxes {
    bool calibrated = false;
    double westX = 1;
    double westY = 0;
    double northX = 0;
    double northY = 1;
    double arcsecPerPixel = 1;
    double declinationDeg = 0;
    double wormPeriodSeconds = 480;  // the RA drive's periodic error period
};

// The Dec backlash found by the pulse test.
struct BacklashMeasurement {
    bool measured = false;
    double milliseconds = 0;  // of a North/South pulse lost on reversal
    double arcsec = 0;
    std::string note;  // why it was not measured, or a caveat
};

// What watching the star without guiding showed. Axis 1 is RA (West) and axis 2 Dec (North)
// when `skyAxes`, else camera x and y. Arc-seconds unless noted.
struct AssistantMeasurement {
    bool valid = false;
    std::string problem;  // why nothing could be measured
    bool skyAxes = false;
    double seconds = 0;  // span of the samples used
    int frames = 0;      // frames with a star
    int framesLost = 0;  // frames without one
    double frameRate = 0;
    double seeingRms[2] = {0, 0};  // frame-to-frame motion per axis, RMS of one frame
    double drift[2] = {0, 0};      // arc-seconds per minute
    bool polarKnown = false;
    double polarErrorArcmin = 0;  // from the Dec drift
    bool periodicKnown = false;
    double periodicPeakToPeak = 0;  // RA, drift removed, seeing smoothed out
    // What the seeing left in the smoothing can add to the peak to peak (three sigma each way).
    double periodicNoiseFloor = 0;
    bool windowShorterThanWorm = false;
    double wormPeriodSeconds = 0;
    double starFwhmArcsec = 0;  // median of the frames' fits; 0 unknown
    BacklashMeasurement backlash;
    std::vector<std::string> notes;  // what the user should know about the numbers
};

// The measurement of samples taken while nothing guided. Needs at least a few seconds and
// twenty frames with a star.
AssistantMeasurement AnalyseStarMotion(const std::vector<FrameStar>& samples,
                                       const AssistantAxes& axes);

// Dec drift (arc-seconds per minute) at a declination: the polar alignment error in
// arc-minutes; false near the pole, where drift says nothing about it.
bool PolarErrorArcmin(double decDriftArcsecPerMinute, double declinationDeg, double* arcmin);

}  // namespace corvale
