#pragma once

#include <string>
#include <vector>

#include "corvale/guiding/guiding_assistant_analysis.h"
#include "corvale/setup/setup_data.h"

namespace corvale {

class SetupModel;

// One recommended setting: its setup key, the value in force and the new one, and why.
struct RecommendedSetting {
    std::string key;
    double current = 0;
    double value = 0;
    std::string reason;
};

// The guide settings that suit the sky that was measured.
struct GuideRecommendation {
    bool valid = false;
    float StackTime = 0;    // seconds
    float GuidePeriod = 0;  // seconds
    float RAAgg = 0;
    float DecAgg = 0;
    float MinMove = 0;                         // ms
    std::vector<RecommendedSetting> settings;  // the five above, in this order, with reasons
};

// StackTime, GuidePeriod (at least a stack) and the aggressions are those of least expected
// error per axis: the seeing left in a stack, passed on by the loop, against how far the
// mount moves before a correction lands. MinMove drops pulses for errors within twice the
// stacked seeing. Invalid when the measurement is.
GuideRecommendation RecommendGuideSettings(const AssistantMeasurement& measurement,
                                           const SetupData& setup);

// Puts the recommended values into the setup and recomputes it; nothing for an invalid one.
void ApplyGuideRecommendation(const GuideRecommendation& recommendation, SetupModel& setup);

// The short table the user reads (and the debug log keeps), one line per entry.
std::vector<std::string> AssistantReportLines(const AssistantMeasurement& measurement,
                                              const GuideRecommendation& recommendation);

}  // namespace corvale
