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
    {"IgnoreSatStars", SetupValueKind::kFlag, MissingRule::kSpecial, &SetupData::IgnoreSatStars},
    {"CalcSeeing", SetupValueKind::kFlag, MissingRule::kDefault, &SetupData::CalcSeeing},
    {"GuideMode", SetupValueKind::kInt, MissingRule::kDefault, &SetupData::GuideMode},
    {"EWReversed", SetupValueKind::kFlag, MissingRule::kUnchanged, &SetupData::EWReversed},
    {"DitherRadius", SetupValueKind::kFloat, MissingRule::kUnchanged, &SetupData::DitherRadius},
    {"CalibrationState", SetupValueKind::kInt, MissingRule::kSpecial, &SetupData::CalibrationState},
    {"CalibrationStateRotation", SetupValueKind::kFloat, MissingRule::kSpecial,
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

}  // namespace

const std::array<SetupKey, kSetupKeyCount>& SetupKeys() {
    return kKeys;
}

}  // namespace corvale
