#pragma once

#include <cstdint>
#include <string_view>

#include "corvale/guiding/engine_access.h"
#include "corvale/guiding/session_state.h"
#include "corvale/setup/setup_data.h"
#include "corvale/ui/combo_entries.h"
#include "platform/clock.h"
#include "platform/log_sink.h"

namespace corvale {

// The view check boxes of the main window, each with its bit of the mode flags.
enum class ViewToggle {
    kEnhance,
    kCrosshair,
    kCleanView,
    kBigView,
    kGuideView,
    kSeeingView,
    kLPDiff,
    kDrizzle
};
inline constexpr int kViewToggleCount = 8;

// The picture sources that exclude one another.
enum class ExclusiveMode { kSimulate, kIntegrate, kLockStack60 };

// The main window's own values and the commands that change them and send them to the star
// analysis engine: view and mode toggles, the display choices of the Settings menu, the
// stacking combo boxes and the display range. Each engine call is skipped while there is no
// filter; the values still change where the window keeps them.
class WindowCommands {
public:
    static constexpr std::uint32_t kInitialModeFlags = 0x04000001;
    static constexpr int kSliderRange = 256;

    struct Context {
        EngineAccess& engine;
        SessionState& state;  // ModeFlags is the window's copy of the engine's flag word
        SetupData& setup;
        LogSink& log;
        const Clock& clock;
    };

    explicit WindowCommands(const Context& context) : context_(context) {}

    // Flips a view state; returns the new state.
    bool ToggleView(ViewToggle toggle);
    bool ViewState(ViewToggle toggle) const { return views_[static_cast<int>(toggle)]; }

    void ToggleExclusive(ExclusiveMode mode);
    bool ExclusiveState(ExclusiveMode mode) const { return exclusive_[static_cast<int>(mode)]; }

    // Settings menu values and the hidden radio groups.
    void SetStackMode(int mode);  // 0 Centroid, 1 Peak, 2 Point, 3 DynamicCentroid
    int StackModeIndex() const { return stackModeIndex_; }
    void SetColourMap(int value);
    void SetIsoLines(int value);
    void SetGamma(int value);  // 1 "1/2", 0 "1", 2 "2"
    void SetCalcSeeing(bool on);

    // Combo boxes: the selected entry's text. An entry that does not read as a number changes
    // nothing.
    void SelectStackTime(std::string_view entry);
    void SelectAcceptFraction(std::string_view entry);
    void SelectGuidePeriod(std::string_view entry);
    void SelectStarThreshold(std::string_view entry);
    void SelectLockRadius(std::string_view entry);

    // Picks the combo entries for the setup (snapping StackTime and LockRadius) and sets the
    // session lock radius.
    ComboSelection UpdateCombos();

    // Slider positions, -256 at the top: the engine gets the negated position.
    void MoveUpperSlider(int position);
    void MoveLowerSlider(int position);
    // "Reset": the slider positions to show afterwards are -256 and 0.
    void ResetDisplayRange();

    int NFramesToStack() const { return nFramesToStack_; }
    void RecomputeStackLength();
    int SessionLockRadius() const { return sessionLockRadius_; }
    void SetSessionLockRadius(int radius) { sessionLockRadius_ = radius; }

    // Sends the whole copy of the flags (when there is an engine).
    void SendModeFlags();
    void SendStacking();

private:
    std::uint32_t& Flags() { return context_.state.ModeFlags; }
    void SetField(std::uint32_t mask, int shift, int value);
    void Send(auto call);

    Context context_;
    bool views_[kViewToggleCount] = {};
    bool exclusive_[3] = {};
    int stackModeIndex_ = 0;
    int nFramesToStack_ = 1;
    int sessionLockRadius_ = 15;
};

}  // namespace corvale
