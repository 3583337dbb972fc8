// The shared position block between two sessions, and the flexure log fed from it.

#include <gtest/gtest.h>
#include <unistd.h>

#include "corvale/telemetry/telemetry_hub.h"
#include "tests/corvale/telemetry/session/hub_fixture.h"

namespace corvale {
namespace {

using testing::HubSession;

// Records every update and answers fixed readings.
class RecordingFlexure final : public FlexureSource {
public:
    // One recorded call of Update, keeping the time in seconds and both positions as they were
    // passed.
    struct Update {
        double t = 0;
        SharedPositionBlock::Position own;
        SharedPositionBlock::Position other;
    };
    void Update(double t, SharedPositionBlock::Position own,
                SharedPositionBlock::Position other) override {
        updates.push_back({t, own, other});
    }
    FlexureReading Latest() const override { return reading; }

    // The member function Update hides the nested type of the same name inside the class, so the
    // elaborated specifier struct Update is needed to name the type here.
    std::vector<struct Update> updates;
    // Latest returns this fixed reading. The flexure log test expects these nine values in its
    // rows, and its otherew and otherns columns equal ew + deltaew (-20 + 2 = -18) and ns +
    // deltans (-40 + -3 = -43).
    FlexureReading reading{1.5, 45.0, 0.25, -20.0, -40.0, 2.0, -3.0, 1.75, -2.75};
};

// The process id keeps the blocks of test binaries running at the same time apart.
std::string BlockName() {
    return "/corvale-test-qvdata-" + std::to_string(getpid());
}

class SharedBlockPair : public ::testing::Test {
protected:
    // Unlinking before and after each test removes any block left by an earlier run, so the first
    // Open in the test creates a fresh one.
    void SetUp() override { SharedPositionBlock::Unlink(BlockName()); }
    void TearDown() override { SharedPositionBlock::Unlink(BlockName()); }
};

TEST_F(SharedBlockPair, TwoSessionsTradeTheirStarPositions) {
    SharedPositionBlock firstBlock(BlockName());
    SharedPositionBlock secondBlock(BlockName());
    ASSERT_EQ(firstBlock.Open(), SharedPositionBlock::OpenCode::kCreated);
    ASSERT_EQ(secondBlock.Open(), SharedPositionBlock::OpenCode::kOpenedExisting);
    HubSession first(false, &firstBlock);
    HubSession second(false, &secondBlock);
    second.sky.baseX = 100.5;
    second.sky.baseY = 50.25;
    RecordingFlexure flexure;
    first.hub.SetFlexureSource(&flexure);

    // The creator waits for the other's first position.
    first.Tick();
    // After one tick of the creator alone, nothing has come from the second session yet. So the
    // block stays inactive, no flexure update is made, and the second session still reads zeros.
    EXPECT_FALSE(firstBlock.Active());
    EXPECT_TRUE(flexure.updates.empty());
    EXPECT_EQ(secondBlock.ReadOther().column, 0.0f);

    // The second session is active from Open and publishes its star at 100.5, 50.25. The creator's
    // next tick then activates it and sends exactly one flexure update carrying both positions.
    second.Tick();
    first.Tick();
    EXPECT_TRUE(firstBlock.Active());
    EXPECT_EQ(firstBlock.ReadOther().column, 100.5f);
    EXPECT_EQ(firstBlock.ReadOther().row, 50.25f);
    // These values are the first session's own star, written once its side became active.
    EXPECT_EQ(secondBlock.ReadOther().column, 300.0f);
    EXPECT_EQ(secondBlock.ReadOther().row, 200.0f);  // rows from the top
    ASSERT_EQ(flexure.updates.size(), 1u);
    EXPECT_EQ(flexure.updates[0].own.column, 300.0f);
    EXPECT_EQ(flexure.updates[0].other.row, 50.25f);
    // The update time is the session clock's millisecond counter divided by 1000, that is, in
    // seconds.
    EXPECT_DOUBLE_EQ(flexure.updates[0].t, first.clock.MillisecondCounter() / 1000.0);

    // A lost star leaves the last position for the other instance.
    second.sky.starVisible = false;
    second.Tick();
    EXPECT_EQ(firstBlock.ReadOther().column, 100.5f);

    // Without a calibrated mount the flexure is not updated.
    first.session.State().Calibrated = false;
    first.Tick();
    EXPECT_EQ(flexure.updates.size(), 1u);
}

TEST_F(SharedBlockPair, FlexureLogGetsAHeaderAndOneRowPerTick) {
    HubSession h;
    RecordingFlexure flexure;
    h.hub.SetFlexureSource(&flexure);
    h.model.Data().Location = "Back yard";
    // The log file goes into the session folder, and its name carries the location with the space
    // dropped, so "Back yard" becomes "Backyard".
    ASSERT_TRUE(h.hub.StartFlexureLog());
    const std::string path = h.folder / "QV_Flex_Default_Backyard_261208_1.log";
    EXPECT_EQ(h.hub.Flexure().File().Path(), path);
    // Each 1000 ms run yields rows at 0.5 s and 1.0 s. The run after StopFlexureLog adds none, so
    // the file ends with exactly two rows.
    h.Run(1'000);
    h.hub.StopFlexureLog();
    h.Run(1'000);
    const std::string text = testing::ReadFile(path);
    const std::string columns =
        "#time,flexure,angle,rate,ew,ns,otherew,otherns,deltaew,deltans,smoothdew,smoothdns,alt,"
        "az\n";
    // The header opens with a comment line and ends with the column line. Only what follows the
    // column line is compared exactly.
    const std::size_t rows = text.find(columns);
    ASSERT_NE(rows, std::string::npos);
    // rfind with position 0 checks that the text begins with this prefix.
    EXPECT_EQ(text.rfind("# Comment = ", 0), 0u);
    EXPECT_EQ(text.substr(rows + columns.size()),
              "0.500000,1.500000,45.000000,0.250000,-20.000000,-40.000000,-18.000000,-43.000000,"
              "2.000000,-3.000000,1.750000,-2.750000,30.500000,90.250000\n"
              "1.000000,1.500000,45.000000,0.250000,-20.000000,-40.000000,-18.000000,-43.000000,"
              "2.000000,-3.000000,1.750000,-2.750000,30.500000,90.250000\n");
}

}  // namespace
}  // namespace corvale
