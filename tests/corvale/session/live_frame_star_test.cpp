// The per-frame star of a live capture: the filter's element message read on the streaming
// thread, in real time on the simulated camera.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "corvale/guiding/frame_star_history.h"
#include "corvale/session/live_session.h"
#include "platform/headless_prompt.h"
#include "platform/loop_scheduler.h"
#include "platform/system_clock.h"
#include "tests/platform/temp_folder.h"

namespace corvale::test {
namespace {

TEST(LiveFrameStarTest, EveryDeliveredFrameLeavesItsOwnStar) {
    TempFolder folder;
    SystemClock clock;
    LoopScheduler scheduler;
    std::ostringstream messages;
    HeadlessPrompt prompt(nullptr, messages);
    LiveSessionConfig config;
    config.userFolder = folder / "Corvale";
    config.documentsFolder = folder.Path();
    config.processWorkingDirectory = false;
    config.writeDebugLog = false;
    config.remoteSocketPath = std::nullopt;
    config.sharedBlockName = std::nullopt;
    config.testPulseAsync = false;
    config.freshSetupName = "FrameStar.qv";
    config.setupSettings = {
        "CameraName=Simulated camera", "CameraWidth=160",       "CameraHeight=120",
        "FramesPerSecond=10",          "ASCOMScopeName=sim://", "OutputDir=" + folder.Path()};
    std::string error;
    const double start = static_cast<double>(clock.ProcessClockMs()) / 1000.0;
    auto session = LiveSession::Create(config, LiveSessionHost{clock, scheduler, prompt}, &error);
    ASSERT_TRUE(session) << error << messages.str();
    const FrameStarHistory& history = session->FrameStars();
    // Generous: the machine is shared; a handful of frames is all that is needed.
    scheduler.RunUntil([&] { return history.ReadSince(0, nullptr) >= 8; }, 30000);
    session->Close();  // no frame arrives after this
    const double end = static_cast<double>(clock.ProcessClockMs()) / 1000.0;

    std::vector<FrameStar> stars;
    history.ReadSince(0, &stars);
    ASSERT_GE(stars.size(), 8u) << messages.str();
    // The capture may hand out fewer frames than the filter analysed, never more.
    EXPECT_LE(session->DeviceStatus().framesDelivered, stars.size());
    for (std::size_t i = 0; i < stars.size(); ++i) {
        EXPECT_EQ(stars[i].frame, static_cast<std::int64_t>(i) + 1);
        EXPECT_GE(stars[i].time, start);
        EXPECT_LE(stars[i].time, end);
        if (i > 0) {
            EXPECT_GE(stars[i].time, stars[i - 1].time);
        }
        EXPECT_TRUE(stars[i].found);
        EXPECT_GT(stars[i].x, 0);
        EXPECT_LT(stars[i].x, 160);
        EXPECT_GT(stars[i].y, 0);
        EXPECT_LT(stars[i].y, 120);
        EXPECT_GT(stars[i].flux, 0);
    }
}

}  // namespace
}  // namespace corvale::test
