/*
 * Tests WindowCommands, which turns menu and combo choices into changes to a shared SessionState,
 * SetupData and mode flag word, and sends flags, stack lengths and display levels to the engine
 * when a filter is present. Each test builds the commands through Make, pointing the
 * FixedEngineAccess at the RecordingEngine or at null to act as if there were no capture graph. It
 * then inspects the fields, the engine's recorded calls and the log. The commands see later edits
 * to the fixture's state, so a test may change the frame rate after Make. A VirtualClock fixes the
 * time used for the dither reset.
 */
#include "corvale/ui/window_commands.h"

#include <gtest/gtest.h>

#include "platform/virtual_clock.h"
#include "starsift/engine/mode_flags.h"
#include "tests/corvale/ui/recording_engine.h"

namespace corvale {
namespace {

namespace Flag = starsift::ModeFlags;

class RecordingLog final : public LogSink {
public:
    // Keeps each line as a string so tests can compare the exact log text.
    void Write(std::string_view text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

class WindowCommandsTest : public ::testing::Test {
protected:
    // Every test starts from the startup flag word, so a test can check that nothing changed it.
    WindowCommandsTest() { state.ModeFlags = WindowCommands::kInitialModeFlags; }

    // With the filter, or (null) without a capture graph.
    WindowCommands Make(starsift::IStarsift* filter) {
        access.Set(filter);
        return WindowCommands({access, state, setup, log, clock});
    }

    test::RecordingEngine engine;
    // Starts with no filter; Make sets the one each test needs.
    FixedEngineAccess access{nullptr};
    SessionState state;
    SetupData setup;
    RecordingLog log;
    VirtualClock clock;
};

TEST_F(WindowCommandsTest, ViewTogglesWithoutAGraphFlipTheirStateAndSendNothing) {
    WindowCommands commands = Make(nullptr);
    for (ViewToggle toggle : {ViewToggle::kEnhance, ViewToggle::kCrosshair, ViewToggle::kCleanView,
                              ViewToggle::kBigView, ViewToggle::kGuideView, ViewToggle::kDrizzle}) {
        EXPECT_TRUE(commands.ToggleView(toggle));
        EXPECT_TRUE(commands.ViewState(toggle));
        // ToggleView returns the new state: true on the first call, false on the second.
        EXPECT_FALSE(commands.ToggleView(toggle));
    }
    // Without a graph the toggles change only the commands' own view state; ModeFlags, the engine
    // and the log stay untouched.
    EXPECT_EQ(state.ModeFlags, WindowCommands::kInitialModeFlags);
    EXPECT_TRUE(engine.flagsSent.empty());
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(WindowCommandsTest, ViewTogglesWithTheFilterSendTheirBit) {
    WindowCommands commands = Make(&engine);
    commands.ToggleView(ViewToggle::kCrosshair);
    ASSERT_EQ(engine.flagsSent.size(), 1u);
    // Each toggle sends the whole flag word, first with the Crosshair bit set and then with it
    // cleared.
    EXPECT_EQ(engine.flagsSent.back(), WindowCommands::kInitialModeFlags | Flag::Crosshair);
    commands.ToggleView(ViewToggle::kCrosshair);
    EXPECT_EQ(engine.flagsSent.back(), WindowCommands::kInitialModeFlags);
}

TEST_F(WindowCommandsTest, SeeingViewLeavesTheSeeingCalculationOnEvenWithoutAGraph) {
    setup.CalcSeeing = false;
    state.ModeFlags = 0;
    WindowCommands commands = Make(nullptr);
    // Turning the seeing view on also sets CalcSeeing in both the flags and the setup; turning it
    // off clears only SeeingView, so the flags go from SeeingView | CalcSeeing to CalcSeeing.
    commands.ToggleView(ViewToggle::kSeeingView);
    EXPECT_EQ(state.ModeFlags, Flag::SeeingView | Flag::CalcSeeing);
    EXPECT_TRUE(setup.CalcSeeing);
    commands.ToggleView(ViewToggle::kSeeingView);
    EXPECT_EQ(state.ModeFlags, Flag::CalcSeeing);
}

TEST_F(WindowCommandsTest, DrizzleResetsTheDitherClock) {
    clock.Advance(12345);
    WindowCommands commands = Make(&engine);
    commands.ToggleView(ViewToggle::kDrizzle);
    // Drizzle stamps LastDitherClock with the virtual clock's current reading and logs the reset.
    EXPECT_EQ(state.LastDitherClock, clock.ProcessClockMs());
    EXPECT_EQ(log.lines.back(), "Reset dither timer");
    EXPECT_NE(state.ModeFlags & Flag::Drizzle, 0u);
}

TEST_F(WindowCommandsTest, PictureSourcesExcludeOneAnother) {
    WindowCommands commands = Make(&engine);
    // Simulate, Integrate and LockStack60 share the ExclusiveSources bits: selecting one clears
    // the others, and toggling the active one again leaves none set.
    commands.ToggleExclusive(ExclusiveMode::kSimulate);
    EXPECT_EQ(state.ModeFlags & Flag::ExclusiveSources, Flag::Simulate);
    commands.ToggleExclusive(ExclusiveMode::kIntegrate);
    EXPECT_EQ(state.ModeFlags & Flag::ExclusiveSources, Flag::Integrate);
    EXPECT_FALSE(commands.ExclusiveState(ExclusiveMode::kSimulate));
    EXPECT_TRUE(commands.ExclusiveState(ExclusiveMode::kIntegrate));
    commands.ToggleExclusive(ExclusiveMode::kLockStack60);
    EXPECT_EQ(state.ModeFlags & Flag::ExclusiveSources, Flag::LockStack60);
    EXPECT_FALSE(commands.ExclusiveState(ExclusiveMode::kIntegrate));
    commands.ToggleExclusive(ExclusiveMode::kLockStack60);
    EXPECT_EQ(state.ModeFlags & Flag::ExclusiveSources, 0u);
    EXPECT_EQ(engine.flagsSent.back(), state.ModeFlags);
}

TEST_F(WindowCommandsTest, WithoutAGraphOnlyIntegrateAndLockStackFlipTheirState) {
    WindowCommands commands = Make(nullptr);
    // Without a graph Simulate stays off, while Integrate and LockStack60 still report on even
    // though ModeFlags keeps its initial value.
    commands.ToggleExclusive(ExclusiveMode::kSimulate);
    EXPECT_FALSE(commands.ExclusiveState(ExclusiveMode::kSimulate));
    commands.ToggleExclusive(ExclusiveMode::kIntegrate);
    EXPECT_TRUE(commands.ExclusiveState(ExclusiveMode::kIntegrate));
    commands.ToggleExclusive(ExclusiveMode::kLockStack60);
    EXPECT_TRUE(commands.ExclusiveState(ExclusiveMode::kLockStack60));
    EXPECT_EQ(state.ModeFlags, WindowCommands::kInitialModeFlags);
}

TEST_F(WindowCommandsTest, DisplayChoicesSetTheirFields) {
    WindowCommands commands = Make(&engine);
    commands.SetStackMode(3);
    commands.SetColourMap(0);
    commands.SetIsoLines(1);
    commands.SetGamma(2);
    // Each setter packs its index into its own field of ModeFlags and sends the word, giving four
    // sends for four calls.
    EXPECT_EQ(starsift::StackModeOf(state.ModeFlags), 3);
    EXPECT_EQ(starsift::ColourMapOf(state.ModeFlags), 0);
    EXPECT_EQ(starsift::IsoLinesOf(state.ModeFlags), 1);
    EXPECT_EQ(starsift::GammaOf(state.ModeFlags), 2);
    EXPECT_EQ(engine.flagsSent.size(), 4u);
}

TEST_F(WindowCommandsTest, StackingModeIndexChangesWithoutAGraphTheFlagsDoNot) {
    WindowCommands commands = Make(nullptr);
    commands.SetStackMode(2);
    EXPECT_EQ(commands.StackModeIndex(), 2);
    // Without a graph the combo index is kept, but the stack mode field in the flags stays 0.
    EXPECT_EQ(starsift::StackModeOf(state.ModeFlags), 0);
}

TEST_F(WindowCommandsTest, StackTimeAndFrameRateGiveTheStackLength) {
    WindowCommands commands = Make(&engine);
    state.FrameRate = 30;
    commands.SelectStackTime("0.5");
    EXPECT_FLOAT_EQ(setup.StackTime, 0.5f);
    // The stack length is stack time times frame rate: 0.5 s at 30 fps gives 15 frames, and a time
    // of 0 still gives 1.
    EXPECT_EQ(engine.stackLengths.back(), 15);
    commands.SelectStackTime("0");
    EXPECT_EQ(engine.stackLengths.back(), 1);
    state.FrameRate = 0;
    commands.SelectGuidePeriod("2");
    EXPECT_FLOAT_EQ(setup.GuidePeriod, 2.0f);
    // A frame rate of 0 also yields a length of 1, here for a guide period of 2.
    EXPECT_EQ(engine.stackLengths.back(), 1);
    commands.SelectAcceptFraction("not a number");
    // After an entry that does not parse, AcceptFraction reads 0.75.
    EXPECT_FLOAT_EQ(setup.AcceptFraction, 0.75f);
}

TEST_F(WindowCommandsTest, StarThresholdSendsTheCurrentStackLengthAndLogs) {
    WindowCommands commands = Make(&engine);
    state.FrameRate = 30;
    commands.SelectStackTime("1.0");
    state.FrameRate = 60;  // not recomputed by the threshold
    commands.SelectStarThreshold("40");
    EXPECT_EQ(setup.BkgThreshold, 40);
    // The threshold sends the length computed when the stack time was chosen, 1.0 s * 30 fps = 30,
    // not 60.
    EXPECT_EQ(engine.stackLengths.back(), 30);
    // The log lists the stack length, the accept fraction and the threshold, in that order.
    EXPECT_EQ(log.lines.back(), "Setting nframestostack, accepfrac, thresh 30 0.750000 40");
}

TEST_F(WindowCommandsTest, LockRadiusSetsTheSetupAndTheSession) {
    WindowCommands commands = Make(&engine);
    commands.SelectLockRadius("50");
    EXPECT_EQ(setup.LockRadius, 50);
    // One selection updates both the stored setup and the running session.
    EXPECT_EQ(commands.SessionLockRadius(), 50);
    EXPECT_EQ(log.lines.back(), "Change Lock Select LockRadius 50");
}

TEST_F(WindowCommandsTest, UpdateCombosSnapsAndLogs) {
    setup.LockRadius = 30;
    WindowCommands commands = Make(&engine);
    const ComboSelection selection = commands.UpdateCombos();
    // A LockRadius of 30 has no entry of its own and is snapped to "25", which the session radius
    // then follows; updating the combos sends no flags.
    EXPECT_EQ(kLockRadiusEntries[selection.lockRadius], "25");
    EXPECT_EQ(commands.SessionLockRadius(), 25);
    EXPECT_EQ(log.lines.back(),
              "UpdateCombos LockRadius Threshold LockSelect Threshold 25 20 25 20");
    EXPECT_TRUE(engine.flagsSent.empty());
}

TEST_F(WindowCommandsTest, SlidersSendTheNegatedPosition) {
    WindowCommands commands = Make(&engine);
    // Slider positions are negated before sending: -256 becomes a high of 256 and 17 a low of -17,
    // while a reset sends 256 and 0.
    commands.MoveUpperSlider(-256);
    commands.MoveUpperSlider(-200);
    commands.MoveLowerSlider(17);
    EXPECT_EQ(engine.highs, (std::vector<int>{256, 200}));
    EXPECT_EQ(engine.lows, (std::vector<int>{-17}));
    commands.ResetDisplayRange();
    EXPECT_EQ(engine.highs.back(), 256);
    EXPECT_EQ(engine.lows.back(), 0);
}

}  // namespace
}  // namespace corvale
