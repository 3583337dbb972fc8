#pragma once

#include <string>

namespace corvale {

// Everything kept in the setup file, one field per key, named by the key, in file order.
// Units: mm, degrees, arc-seconds, seconds and milliseconds as noted; guide rates are
// fractions of the sidereal rate. Texts hold at most kSetupTextMax characters in the file.
struct SetupData {
    float Aperture = 200;          // mm, guide or collimation scope
    float FNum = 10;               // prime focal ratio
    float Barlow = 0.7f;           // Barlow or reducer magnification
    float CalFactor = 1;           // calibration factor on the focal ratio, near 1
    float SecObs = 34;             // percent, secondary obstruction
    float Declination = 20;        // degrees
    float DecRate = 0.5f;          // declination guide rate
    float RARate = 0.5f;           // RA guide rate
    float Rotation = 0;            // degrees, West direction to the image X axis
    float RAAgg = 0.7f;            // RA aggressiveness
    float DecAgg = 0.7f;           // declination aggressiveness
    float PixSize = 3.75f;         // micrometres, including binning
    bool ViewParity = false;       // East counter-clockwise (0) or clockwise (1) from North
    float InputLag = 2;            // seconds, lead time of the periodic correction
    float Response = 0.1f;         // carried in the file only
    int LPTPort = -1;              // guide port: -1 ASCOM, 0 GPUSB (written in hexadecimal)
    int BkgThreshold = 20;         // star detection threshold
    int NFrames = 15;              // carried in the file only
    float AcceptFraction = 0.75f;  // 0..1, share of frames used for the centroid
    float GuidePeriod = 1;         // seconds
    float CorvaPeriod = 0;         // seconds, period of the drive error
    std::string UserName = "Default";
    std::string ScopeDesc = "Default";
    std::string Location = "Default";
    bool BlockNCorr = false;
    bool BlockSCorr = false;
    float CorvaAggression = 0.9f;  // periodic-correction aggressiveness
    float FramesPerSecond = 10;
    float DecLashPlus = 0;   // arc-seconds, backlash in positive declination
    float DecLashMinus = 0;  // arc-seconds, backlash in negative declination
    float DecReverse = 0;    // arc-seconds allowed before a declination reversal
    bool NSReversed = false;
    int GuideX = 100;  // pixels
    int GuideY = 100;  // pixels
    bool AdvancedView = false;
    bool PromptLogComment = true;
    std::string OutputDir;                // logs and images
    std::string ASCOMScopeName = "None";  // telescope driver address
    int CameraWidth = 1000;               // pixels, desired
    int CameraHeight = 1000;              // pixels, desired
    int LockRadius = 15;                  // pixels
    bool DoBroadcast = false;
    std::string BroadcastMask = "192.168.1.255";  // one word, no blanks
    int BroadcastPort = 1277;
    bool IgnoreSatStars = false;
    bool CalcSeeing = true;
    int GuideMode = 1;  // 1, 2 or 3
    bool EWReversed = false;
    float DitherRadius = 10;                 // arc-seconds
    int CalibrationState = 0;                // see calibration_state.h
    float CalibrationStateRotation = 0;      // degrees, Rotation at calibration
    float MinMove = 30;                      // ms, shortest guide pulse
    float MaxMove = 900;                     // ms, longest guide pulse
    float CalibrationStateRotatorAngle = 0;  // degrees
    bool ReverseRotator = false;
    float RotatorAngle = 0;  // degrees
    bool RemoteGuideMeansXY = false;
    bool KillHotPixels = false;
    float HotPixelNSigma = 4;
    int Exposure = -5;  // camera exposure value
    int Gain = 50;      // camera gain value
    bool UseCameraSettings = false;
    float StackTime = 0.5f;  // seconds of video stacked for one centroid
    bool DitherRA = false;
    bool ConnectToASCOM = false;
    float PulsePollTime = 50;  // ms
    std::string CameraName = "UnknownCamera";
};

// Longest text value the setup file holds.
inline constexpr std::size_t kSetupTextMax = 127;

}  // namespace corvale
