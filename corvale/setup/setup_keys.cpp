/*
 * Defines every setup key in the order the file holds them, and separately the numeric bounds for
 * some of them. Each key entry pairs a name with how its value is written and read, what it gets
 * when its line is missing, and the SetupData member it fills. SetupKeys hands out the key table.
 * SetupRangeOf finds a key's bounds by comparing names against the bounds table, and
 * SetupValueInRange uses it to judge a loaded value. The two tables are joined only by name, so a
 * key renamed in one table but not the other loses its bounds and accepts any value.
 */
#include "corvale/setup/setup_keys.h"

namespace corvale {

namespace {

// The file order is the format: values are read back by position, never by key.
const std::array<SetupKey, kSetupKeyCount> kKeys = {{
    {"Aperture", SetupValueKind::kFloat, MissingRule::kUnchanged, &SetupData::Aperture},
    {"FNum", SetupValueKind::kFloat, MissingRule::kUnchanged, &SetupData::FNum},
    {"Barlow", SetupValueKind::kFloat, MissingRule::kUnchanged, &SetupData::Barlow},
    {"CalFactor", SetupValueKind::kFloat, MissingRule::kUnchanged, &SetupData::CalFactor},
    {"SecObs", SetupValueKind::kFloat, MissingRule::kUnchanged, &SetupData::SecObs},
    {"Declination", SetupValueKind::kFloat, MissingRule::kUnchanged, &SetupData::Declination},
    {"DecRate", SetupValueKind::kFloat, MissingRule::kUnchanged, &SetupData::DecRate},
    {"RARate", SetupValueKind::kFloat, MissingRule::kUnchanged, &SetupData::RARate},
    {"Rotation", SetupValueKind::kFloat, MissingRule::kUnchanged, &SetupData::Rotation},
    {"RAAgg", SetupValueKind::kFloat, MissingRule::kUnchanged, &SetupData::RAAgg},
    {"DecAgg", SetupValueKind::kFloat, MissingRule::kUnchanged, &SetupData::DecAgg},
    {"PixSize", SetupValueKind::kFloat, MissingRule::kUnchanged, &SetupData::PixSize},
    {"ViewParity", SetupValueKind::kFlag, MissingRule::kUnchanged, &SetupData::ViewParity},
    {"InputLag", SetupValueKind::kFloat, MissingRule::kUnchanged, &SetupData::InputLag},
    {"Response", SetupValueKind::kFloat, MissingRule::kUnchanged, &SetupData::Response},
    {"LPTPort", SetupValueKind::kHex, MissingRule::kUnchanged, &SetupData::LPTPort},
    {"BkgThreshold", SetupValueKind::kInt, MissingRule::kUnchanged, &SetupData::BkgThreshold},
    {"NFrames", SetupValueKind::kInt, MissingRule::kUnchanged, &SetupData::NFrames},
    {"AcceptFraction", SetupValueKind::kFloat, MissingRule::kUnchanged, &SetupData::AcceptFraction},
    {"GuidePeriod", SetupValueKind::kFloat, MissingRule::kUnchanged, &SetupData::GuidePeriod},
    {"CorvaPeriod", SetupValueKind::kFloat, MissingRule::kUnchanged, &SetupData::CorvaPeriod},
    {"UserName", SetupValueKind::kText, MissingRule::kZero, &SetupData::UserName},
    {"ScopeDesc", SetupValueKind::kText, MissingRule::kZero, &SetupData::ScopeDesc},
    {"Location", SetupValueKind::kText, MissingRule::kZero, &SetupData::Location},
    {"BlockNCorr", SetupValueKind::kFlag, MissingRule::kZero, &SetupData::BlockNCorr},
    {"BlockSCorr", SetupValueKind::kFlag, MissingRule::kZero, &SetupData::BlockSCorr},
    {"CorvaAggression", SetupValueKind::kFloat, MissingRule::kUnchanged,
     &SetupData::CorvaAggression},
    {"FramesPerSecond", SetupValueKind::kFloat, MissingRule::kUnchanged,
     &SetupData::FramesPerSecond},
    {"DecLashPlus", SetupValueKind::kFloat, MissingRule::kUnchanged, &SetupData::DecLashPlus},
    {"DecLashMinus", SetupValueKind::kFloat, MissingRule::kUnchanged, &SetupData::DecLashMinus},
    {"DecReverse", SetupValueKind::kFloat, MissingRule::kUnchanged, &SetupData::DecReverse},
    {"NSReversed", SetupValueKind::kFlag, MissingRule::kUnchanged, &SetupData::NSReversed},
    {"GuideX", SetupValueKind::kInt, MissingRule::kUnchanged, &SetupData::GuideX},
    {"GuideY", SetupValueKind::kInt, MissingRule::kUnchanged, &SetupData::GuideY},
    {"AdvancedView", SetupValueKind::kFlag, MissingRule::kZero, &SetupData::AdvancedView},
    {"PromptLogComment", SetupValueKind::kFlag, MissingRule::kZero, &SetupData::PromptLogComment},
    {"OutputDir", SetupValueKind::kText, MissingRule::kZero, &SetupData::OutputDir},
    {"ASCOMScopeName", SetupValueKind::kText, MissingRule::kZero, &SetupData::ASCOMScopeName},
    {"CameraWidth", SetupValueKind::kInt, MissingRule::kUnchanged, &SetupData::CameraWidth},
    {"CameraHeight", SetupValueKind::kInt, MissingRule::kUnchanged, &SetupData::CameraHeight},
    {"LockRadius", SetupValueKind::kIntFromFloat, MissingRule::kUnchanged, &SetupData::LockRadius},
    {"DoBroadcast", SetupValueKind::kFlag, MissingRule::kZero, &SetupData::DoBroadcast},
    {"BroadcastMask", SetupValueKind::kWord, MissingRule::kDefault, &SetupData::BroadcastMask},
    {"BroadcastPort", SetupValueKind::kInt, MissingRule::kDefault, &SetupData::BroadcastPort},
    {"IgnoreSatStars", SetupValueKind::kFlag, MissingRule::kByLoader, &SetupData::IgnoreSatStars},
    {"CalcSeeing", SetupValueKind::kFlag, MissingRule::kDefault, &SetupData::CalcSeeing},
    {"GuideMode", SetupValueKind::kInt, MissingRule::kDefault, &SetupData::GuideMode},
    {"EWReversed", SetupValueKind::kFlag, MissingRule::kUnchanged, &SetupData::EWReversed},
    {"DitherRadius", SetupValueKind::kFloat, MissingRule::kUnchanged, &SetupData::DitherRadius},
    {"CalibrationState", SetupValueKind::kInt, MissingRule::kByLoader,
     &SetupData::CalibrationState},
    {"CalibrationStateRotation", SetupValueKind::kFloat, MissingRule::kByLoader,
     &SetupData::CalibrationStateRotation},
    {"MinMove", SetupValueKind::kFloat, MissingRule::kDefault, &SetupData::MinMove},
    {"MaxMove", SetupValueKind::kFloat, MissingRule::kDefault, &SetupData::MaxMove},
    {"CalibrationStateRotatorAngle", SetupValueKind::kFloat, MissingRule::kZero,
     &SetupData::CalibrationStateRotatorAngle},
    {"ReverseRotator", SetupValueKind::kFlag, MissingRule::kZero, &SetupData::ReverseRotator},
    {"RotatorAngle", SetupValueKind::kFloat, MissingRule::kZero, &SetupData::RotatorAngle},
    {"RemoteGuideMeansXY", SetupValueKind::kFlag, MissingRule::kZero,
     &SetupData::RemoteGuideMeansXY},
    {"KillHotPixels", SetupValueKind::kFlag, MissingRule::kZero, &SetupData::KillHotPixels},
    {"HotPixelNSigma", SetupValueKind::kFloat, MissingRule::kDefault, &SetupData::HotPixelNSigma},
    {"Exposure", SetupValueKind::kInt, MissingRule::kDefault, &SetupData::Exposure},
    {"Gain", SetupValueKind::kInt, MissingRule::kDefault, &SetupData::Gain},
    {"UseCameraSettings", SetupValueKind::kFlag, MissingRule::kZero, &SetupData::UseCameraSettings},
    {"StackTime", SetupValueKind::kFloat, MissingRule::kUnchanged, &SetupData::StackTime},
    {"DitherRA", SetupValueKind::kFlag, MissingRule::kZero, &SetupData::DitherRA},
    {"ConnectToASCOM", SetupValueKind::kFlag, MissingRule::kZero, &SetupData::ConnectToASCOM},
    {"PulsePollTime", SetupValueKind::kFloat, MissingRule::kDefault, &SetupData::PulsePollTime},
    {"CameraName", SetupValueKind::kText, MissingRule::kDefault, &SetupData::CameraName},
}};

// One bounds entry, found by exact string equality with SetupKey::name, so the spelling must match
// the key table letter for letter.
struct NamedRange {
    std::string_view name;
    SetupRange range;
};

// Also bounds keys that are not positions, such as BkgThreshold and Gain, which share the same
// symmetric limit.
constexpr double kPositionLimit = 1000000;  // pixels, far beyond any sensor
// Used symmetrically for Rotation and the three rotator and calibration angles, so each accepts
// -36000 through 36000.
constexpr double kAngleLimit = 36000;       // degrees; a hundred turns either way

// Keys without an entry here have no bounds, for example every flag and text key, NFrames,
// Response and LPTPort. Both ends of each pair are inclusive: Declination accepts -90 and 90 but
// not 90.5. Entry order does not matter because lookup is by name.
const NamedRange kRanges[] = {
    {"Aperture", {0.1, 100000}},
    {"FNum", {0.01, 10000}},
    {"Barlow", {0.01, 1000}},
    {"CalFactor", {0.001, 1000}},
    {"SecObs", {0, 99}},
    {"Declination", {-90, 90}},
    {"DecRate", {0, 100}},
    {"RARate", {0, 100}},
    {"Rotation", {-kAngleLimit, kAngleLimit}},
    {"RAAgg", {0, 100}},
    {"DecAgg", {0, 100}},
    {"PixSize", {0.01, 10000}},
    {"InputLag", {-86400, 86400}},
    {"BkgThreshold", {-kPositionLimit, kPositionLimit}},
    {"GuidePeriod", {0, 86400}},
    {"CorvaPeriod", {0, 864000}},
    {"CorvaAggression", {-100, 100}},
    {"FramesPerSecond", {0, 100000}},
    {"DecLashPlus", {0, 36000}},
    {"DecLashMinus", {0, 36000}},
    {"DecReverse", {0, 36000}},
    {"GuideX", {-kPositionLimit, kPositionLimit}},
    {"GuideY", {-kPositionLimit, kPositionLimit}},
    {"CameraWidth", {-1, 100000}},
    {"CameraHeight", {-1, 100000}},
    {"LockRadius", {0, 100000}},
    {"BroadcastPort", {0, 65535}},
    {"DitherRadius", {0, 36000}},
    {"CalibrationStateRotation", {-kAngleLimit, kAngleLimit}},
    {"MinMove", {0, 1000000}},
    {"MaxMove", {0, 1000000}},
    {"CalibrationStateRotatorAngle", {-kAngleLimit, kAngleLimit}},
    {"RotatorAngle", {-kAngleLimit, kAngleLimit}},
    {"HotPixelNSigma", {0, 1000}},
    {"Exposure", {-1000, 1000}},
    {"Gain", {-kPositionLimit, kPositionLimit}},
    {"StackTime", {0, 86400}},
    {"PulsePollTime", {-3.5e38, 60000}},  // the load raises short ones to the least
};

}  // namespace

// Returns the namespace-scope table itself, so every call yields the same object for the whole
// run, and iterating it gives file order.
const std::array<SetupKey, kSetupKeyCount>& SetupKeys() {
    return kKeys;
}

// A linear scan over the bounds table in which the first name that matches wins, so a second entry
// under the same name would never be seen. No match gives nullopt, meaning the key is unbounded.
std::optional<SetupRange> SetupRangeOf(const SetupKey& key) {
    for (const NamedRange& entry : kRanges) {
        if (entry.name == key.name) {
            return entry.range;
        }
    }
    return std::nullopt;
}

// A key with no bounds accepts every value. The check is done in double so int and float fields
// share one scale: BroadcastPort accepts 65535 and rejects 65536, and Exposure accepts -1000 and
// rejects -1001. A NaN fails both comparisons, so a bounded key rejects it.
bool SetupValueInRange(const SetupKey& key, double value) {
    const std::optional<SetupRange> range = SetupRangeOf(key);
    return !range || (value >= range->lowest && value <= range->highest);
}

}  // namespace corvale
