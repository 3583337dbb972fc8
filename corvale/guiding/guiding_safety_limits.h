#pragma once

namespace corvale {

// The tolerances that decide whether a calibration, a star reading or the course of guiding can
// be trusted. They are kept together so that each value is chosen once, with its reason; a
// host may change them per user (GuidingOptions), never through the setup file.
struct GuidingSafetyLimits {
    // Calibration ----------------------------------------------------------------------------

    // The North leg must run this close to perpendicular to the West leg (degrees). The two
    // legs are measured on a seeing-blurred star over 20 to 100 pixels, which puts a few
    // degrees of noise on each; a camera is never mounted skewed, so 15 degrees off square
    // means the legs did not measure the same star or the mount moved on a diagonal.
    double perpendicularToleranceDeg = 15.0;

    // A measured image speed must lie within this factor of the speed the setup predicts from
    // focal length, pixel size, guide rate and declination. Focal lengths are often entered
    // roughly (reducers, focusers: tens of per cent) and mounts round their guide rates, but a
    // factor of 2 is beyond any of that and is the range in which the calibration factor
    // warning also sits.
    double rateFactor = 2.0;

    // Share of the calibration's star readings that may fail the per-frame check below. A good
    // star loses a reading now and then to a seeing burst; when a quarter fail, the positions
    // the legs are measured from are not those of one star.
    double maxRejectedShare = 0.25;

    // Below this SNR a calibration that failed is reported as a star too faint to follow
    // (rather than as a geometry fault): stars this faint are found only part of the time.
    double faintSnr = 10.0;

    // Star readings --------------------------------------------------------------------------

    // Peak signal over the background noise of the stacked star. Noise alone, picked up by a
    // low detection threshold, reaches 5 to 7; a star that is found every frame has 7 or more.
    // The floor only throws out readings that cannot be a star at all.
    double snrFloor = 4.0;

    // The star's total signal must stay within this band around the median of the recent
    // accepted readings: clouds and a lost star take it far below, a noise peak or another
    // star lands elsewhere; seeing and stacking move it by tens of per cent at most.
    double fluxLowFraction = 0.4;
    double fluxHighFactor = 2.5;
    int fluxWindow = 15;  // readings in the median: several seconds of guiding

    // A reading may lie this far from the last accepted one: a number of times the typical
    // step between accepted readings (the seeing as this setup measures it), at least
    // jumpFloorPx and two star widths (a star displaced by more than two of its widths no
    // longer overlaps itself: that is not seeing), plus the image motion the pulses since then
    // commanded and drift for the time between. 4 typical steps leave seeing bursts in.
    double jumpScatterFactor = 4.0;
    double jumpFloorPx = 6.0;
    double jumpFwhms = 2.0;
    double driftPxPerSecond = 0.5;  // a badly polar-aligned mount at long focal length

    // Guiding --------------------------------------------------------------------------------

    // The runaway guard: the error has grown along the pushed direction (each time by at least
    // wrongWayShare of the correction pushed) over this many corrections without one that
    // worked in between, and is now at least one star width (at least runawayFloorPx). A
    // correct axis takes an error of a star width down by most of the correction every time;
    // growing instead, twice, needs a reversed axis or a calibration more than 90 degrees off
    // (which grow it by up to 1 + aggression per correction). Two, so that it stops within a
    // few seeing widths.
    int runawayStreak = 2;
    double wrongWayShare = 0.25;
    double runawayFloorPx = 3.0;

    // A star that stays lost (or unbelievable) this long ends guiding. Passing clouds seldom
    // hide a star longer; after that the mount's drift has taken it beyond the lock radius.
    double lostStarStopSeconds = 180.0;
};

}  // namespace corvale
