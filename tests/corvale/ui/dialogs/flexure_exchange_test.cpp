// The flexure calibration and measurement between two processes that trade their star
// positions through the shared position block, as two running instances do.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "corvale/telemetry/shared_position_block.h"
#include "corvale/ui/dialogs/flexure_calibration.h"

namespace corvale::dialogs {
namespace {

struct Move {
    float column;
    float row;
};

// The second instance: opens the block the first created and writes the star positions it is
// sent, one per line, acknowledging each once written.
[[noreturn]] void RunOtherInstance(const std::string& name, int commands, int acks) {
    SharedPositionBlock block(name);
    if (block.Open() != SharedPositionBlock::OpenCode::kOpenedExisting) {
        _exit(2);
    }
    Move move{};
    while (read(commands, &move, sizeof move) == static_cast<ssize_t>(sizeof move)) {
        block.WriteOwn({move.column, move.row});
        const char ack = 'k';
        if (write(acks, &ack, 1) != 1) {
            _exit(3);
        }
    }
    block.Close();
    _exit(0);
}

class OtherInstance {
public:
    explicit OtherInstance(const std::string& name) {
        int toChild[2];
        int fromChild[2];
        EXPECT_EQ(pipe(toChild), 0);
        EXPECT_EQ(pipe(fromChild), 0);
        pid_ = fork();
        if (pid_ == 0) {
            close(toChild[1]);
            close(fromChild[0]);
            RunOtherInstance(name, toChild[0], fromChild[1]);
        }
        close(toChild[0]);
        close(fromChild[1]);
        commands_ = toChild[1];
        acks_ = fromChild[0];
    }
    ~OtherInstance() {
        close(commands_);
        close(acks_);
        int status = 0;
        waitpid(pid_, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    // Returns once the other process has written the position.
    bool PutStar(float column, float row) {
        const Move move{column, row};
        char ack = 0;
        return write(commands_, &move, sizeof move) == static_cast<ssize_t>(sizeof move) &&
               read(acks_, &ack, 1) == 1 && ack == 'k';
    }

private:
    pid_t pid_ = -1;
    int commands_ = -1;
    int acks_ = -1;
};

// This instance: its star is put by the test, the remote one comes from the block; the
// prompts move both stars the way a scope move would.
class ScriptedHost final : public FlexureHost {
public:
    ScriptedHost(SharedPositionBlock& block, OtherInstance& other) : block_(block), other_(other) {}

    SharedPositionBlock::Position ReadOwn() override { return block_.ReadOwn(); }
    SharedPositionBlock::Position ReadOther() override { return block_.ReadOther(); }
    void Wait(int milliseconds) override { now_ += milliseconds / 1000.0; }
    double Now() override { return now_; }
    bool Ask(std::string_view text) override {
        asked.emplace_back(text);
        if (text == kMoveEastWestText) {
            block_.WriteOwn({60, 50});  // 10" West
            EXPECT_TRUE(other_.PutStar(100, 120));
        } else if (text == kMoveNorthSouthText) {
            block_.WriteOwn({60, 60});  // 10" North
            EXPECT_TRUE(other_.PutStar(remoteNorth.column, remoteNorth.row));
        }
        return true;
    }
    void Tell(std::string_view text) override { told.emplace_back(text); }
    void ShowAveraging(bool) override {}
    void StopGuiding() override { ++guidingStops; }

    SharedPositionBlock::Position remoteNorth{80, 120};
    std::vector<std::string> asked;
    std::vector<std::string> told;
    int guidingStops = 0;

private:
    SharedPositionBlock& block_;
    OtherInstance& other_;
    double now_ = 0;
};

class FlexureExchange : public ::testing::Test {
protected:
    void TearDown() override { SharedPositionBlock::Unlink(name); }

    std::string name = "/corvale-flexure-test-" + std::to_string(getpid());
};

TEST_F(FlexureExchange, CalibratesAndMeasuresAgainstAnotherProcess) {
    SharedPositionBlock block(name);
    ASSERT_EQ(block.Open(), SharedPositionBlock::OpenCode::kCreated);
    OtherInstance other(name);
    ASSERT_TRUE(other.PutStar(100, 100));
    ASSERT_TRUE(block.CheckActivation());  // woken by the other's first position
    block.WriteOwn({50, 50});

    const LocalGeometry identity{};  // centre (0, 0), 1"/pixel, West along x, North along y
    FlexureTracker tracker([&] { return identity; }, 0.0);
    ScriptedHost host(block, other);
    ASSERT_EQ(CalibrateFlexure(tracker, host), FlexureCalibrationResult::kCompleted);
    EXPECT_EQ(host.guidingStops, 1);
    EXPECT_EQ(host.asked, (std::vector<std::string>{std::string(kMoveEastWestText),
                                                    std::string(kMoveNorthSouthText),
                                                    std::string(kPlaceStarText)}));
    // Remote moves of 20 pixels, turned by 90 degrees, for local moves of 10".
    EXPECT_TRUE(tracker.Calibrated());
    EXPECT_FALSE(tracker.Mapping().mirrored);
    EXPECT_NEAR(tracker.Mapping().scale, 0.5, 1e-6);
    EXPECT_NEAR(tracker.Mapping().angleOffset, 1.5707963, 1e-6);
    EXPECT_NEAR(tracker.RemoteReference().x, 80, 1e-4);
    EXPECT_NEAR(tracker.RemoteReference().y, 120, 1e-4);

    // The other camera's star creeps 4 pixels along its y: 2" West; this star stays.
    ASSERT_TRUE(other.PutStar(80, 124));
    tracker.Update(10.0, block.ReadOwn(), block.ReadOther());
    EXPECT_NEAR(tracker.View().remote.west, 2.0, 1e-5);
    EXPECT_NEAR(tracker.View().remote.north, 0.0, 1e-5);
    EXPECT_NEAR(tracker.Latest().deltaEw, 2.0, 1e-5);
}

TEST_F(FlexureExchange, CalibrationIsRefusedWhenTheRemoteStarStaysPut) {
    SharedPositionBlock block(name);
    ASSERT_EQ(block.Open(), SharedPositionBlock::OpenCode::kCreated);
    OtherInstance other(name);
    ASSERT_TRUE(other.PutStar(100, 100));
    ASSERT_TRUE(block.CheckActivation());
    block.WriteOwn({50, 50});

    const LocalGeometry identity{};
    FlexureTracker tracker([&] { return identity; }, 0.0);
    ScriptedHost host(block, other);
    host.remoteNorth = {100, 120};  // the north move leaves the remote star where it was
    EXPECT_EQ(CalibrateFlexure(tracker, host), FlexureCalibrationResult::kRemoteDidNotMove);
    EXPECT_EQ(host.told, std::vector<std::string>{std::string(kRemoteStillText)});
    EXPECT_EQ(host.asked.size(), 2u);  // no "place the star" prompt
    EXPECT_FALSE(tracker.Calibrated());
    EXPECT_DOUBLE_EQ(tracker.Mapping().scale, 1.0);
}

}  // namespace
}  // namespace corvale::dialogs
