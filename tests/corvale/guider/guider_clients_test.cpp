// Scripted imaging-suite clients driving a simulated session through the event server, in
// virtual time over loopback.
#include <cmath>
#include <set>

#include "tests/corvale/guider/guider_rig.h"

namespace corvale::test {
namespace {

// Decodes standard base64: each alphabet character adds 6 bits to chunk, and whenever 8 or more
// bits are pending the top 8 of them become a byte. The first character outside the alphabet, such
// as '=' padding, ends decoding and leftover bits are dropped. Example "QUI=": Q=16, U=20 gives
// chunk 1044 and 12 bits, so byte (1044>>4)&0xff = 65 with 4 bits left; I=8 gives chunk 66824 and
// 10 bits, so byte (66824>>2)&0xff = 66. Old high bits shift off the 32-bit chunk, and only low
// bits are read.
std::vector<int> DecodeBase64(const std::string& text) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<int> bytes;
    std::uint32_t chunk = 0;
    int bits = 0;
    for (const char c : text) {
        const std::size_t v = alphabet.find(c);
        if (v == std::string::npos) {
            break;
        }
        chunk = (chunk << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<int>((chunk >> bits) & 0xff));
        }
    }
    return bytes;
}

int CountSettleDone(const GuiderTestClient& client) {
    return static_cast<int>(client.EventsNamed("SettleDone").size());
}

// Both counters are kept by GuiderTestClient as it reads lines from the server.
void ExpectCleanLines(const GuiderTestClient& client) {
    EXPECT_EQ(client.linesWithoutCr, 0) << "every line ends in CR LF";
    EXPECT_EQ(client.unreadableLines, 0);
}

// Checks the catch-up every new connection gets: Version first with MsgVersion 1 and the
// Timestamp, Host and Inst fields, and a first AppState with the expected state.
void ExpectCatchUp(const GuiderTestClient& client, const std::string& state) {
    ASSERT_FALSE(client.events.empty());
    EXPECT_EQ(client.events.front()["Event"], "Version");
    EXPECT_EQ(client.events.front()["MsgVersion"], 1);
    const json* appState = nullptr;
    for (const json& event : client.events) {
        if (event["Event"] == "AppState") {
            appState = &event;
            break;
        }
    }
    ASSERT_NE(appState, nullptr);
    EXPECT_EQ((*appState)["State"], state);
    for (const char* field : {"Timestamp", "Host", "Inst"}) {
        EXPECT_TRUE(client.events.front().contains(field)) << field;
    }
}

// One connection, one call at a time, the state polled every 2 s, parameters as objects and
// integer ids.
TEST(GuiderClients, OneConnectionPollingEveryTwoSeconds) {
    GuiderRig rig;
    GuiderTestClient client(rig.server->Port());
    ASSERT_TRUE(client.Connected());
    // Waits up to 2 s of virtual time for the catch-up to arrive before any call is made.
    ASSERT_TRUE(rig.RunUntil(
        client, [&] { return !client.EventsNamed("AppState").empty(); }, 2));
    ExpectCatchUp(client, "Looping");  // frames flow from the start, as without a client

    int id = 1;
    // Ids count up from 1 per call; params is left out entirely when null. Every response must
    // carry jsonrpc 2.0 and no error, and only its result is returned.
    const auto call = [&](const std::string& method, json params = nullptr) {
        json request = {{"method", method}, {"id", id++}};
        if (!params.is_null()) {
            request["params"] = params;
        }
        const json response = rig.Call(client, request);
        EXPECT_EQ(response["jsonrpc"], "2.0");
        EXPECT_FALSE(response.contains("error")) << method << ": " << response.dump();
        return response["result"];
    };
    // Polls like a suite: get_app_state first, then the done check, then 2 s of virtual time and a
    // drain. t counts those seconds, so a limit of 1200 allows up to 600 polls. Every state seen
    // goes into states when one is given.
    const auto pollUntil = [&](const std::function<bool()>& done, double limit,
                               std::set<std::string>* states) {
        for (double t = 0; t < limit; t += 2) {
            const std::string state = call("get_app_state");
            if (states != nullptr) {
                states->insert(state);
            }
            if (done()) {
                return true;
            }
            rig.Run(2);
            client.Drain();
        }
        return false;
    };

    EXPECT_EQ(call("set_connected", {{"connected", true}}), 0);
    EXPECT_EQ(call("get_connected"), true);
    EXPECT_NEAR(call("get_pixel_scale").get<double>(),
                rig.session->Setup().Derived().ArcSecPerPixel, 1e-3);
    EXPECT_EQ(call("get_exposure"), 1000);
    EXPECT_EQ(call("get_dec_guide_mode"), "Auto");
    EXPECT_TRUE(call("get_exposure_durations").is_array());
    EXPECT_TRUE(call("get_current_equipment")["camera"]["connected"].get<bool>());
    // Clearing the mount calibration forces the guide below to calibrate before it guides.
    EXPECT_EQ(call("clear_calibration", {{"which", "mount"}}), 0);
    EXPECT_EQ(call("get_calibrated"), false);

    EXPECT_EQ(call("loop"), 0);
    EXPECT_EQ(call("get_app_state"), "Looping");
    rig.Run(3);
    client.Drain();
    EXPECT_FALSE(client.EventsNamed("LoopingExposures").empty());

    // Guide: calibration first (cleared above), then guiding, then one SettleDone.
    EXPECT_EQ(call("guide", {{"settle", Settle(1.5, 5, 600)}, {"recalibrate", false}}), 0);
    std::set<std::string> states;
    // The collected states prove a poll landed while calibration was running.
    ASSERT_TRUE(pollUntil([&] { return CountSettleDone(client) == 1; }, 1200, &states));
    EXPECT_TRUE(states.count("Calibrating")) << "the poll saw the calibration";
    EXPECT_EQ(call("get_app_state"), "Guiding");
    EXPECT_EQ(call("get_calibrated"), true);
    const json done = client.EventsNamed("SettleDone").back();
    EXPECT_EQ(done["Status"], 0);
    EXPECT_FALSE(done.contains("Error"));
    for (const char* name :
         {"StartCalibration", "Calibrating", "CalibrationComplete", "StartGuiding", "SettleBegin",
          "Settling", "GuideStep", "StarSelected", "LockPositionSet"}) {
        EXPECT_FALSE(client.EventsNamed(name).empty()) << name;
    }
    const json step = client.EventsNamed("GuideStep").back();
    for (const char* field :
         {"Frame", "Time", "Mount", "dx", "dy", "RADistanceRaw", "DECDistanceRaw",
          "RADistanceGuide", "DECDistanceGuide", "StarMass", "SNR", "HFD", "AvgDist"}) {
        EXPECT_TRUE(step.contains(field)) << field;
    }
    // RADuration and RADirection appear together or not at all, and a present duration is
    // positive.
    for (const json& guideStep : client.EventsNamed("GuideStep")) {
        EXPECT_EQ(guideStep.contains("RADuration"), guideStep.contains("RADirection"));
        if (guideStep.contains("RADuration")) {
            EXPECT_GT(guideStep["RADuration"].get<int>(), 0);
        }
        EXPECT_FALSE(guideStep.contains("ErrorCode"));
    }

    // The star image a suite shows while guiding: the star near the reported position.
    const json image = call("get_star_image", {{"size", 32}});
    ASSERT_EQ(image["width"], 32);
    ASSERT_EQ(image["height"], 32);
    const std::vector<int> bytes = DecodeBase64(image["pixels"].get<std::string>());
    // Two bytes per pixel: 32 × 32 × 2 = 2048.
    ASSERT_EQ(bytes.size(), 32u * 32u * 2u);
    std::size_t brightest = 0;
    // Pixels are read as 16-bit values, low byte first; the strict > keeps the first of equal
    // maxima.
    for (std::size_t i = 0; i < bytes.size() / 2; ++i) {
        if (bytes[2 * i] + 256 * bytes[2 * i + 1] >
            bytes[2 * brightest] + 256 * bytes[2 * brightest + 1]) {
            brightest = i;
        }
    }
    // Index i maps to column i % 32 and row i / 32; for example i = 100 gives (4, 3). Each must be
    // within 3 px of star_pos.
    EXPECT_NEAR(static_cast<double>(brightest % 32), image["star_pos"][0].get<double>(), 3.0);
    EXPECT_NEAR(static_cast<double>(brightest / 32), image["star_pos"][1].get<double>(), 3.0);

    // Dither with settle.
    const json lockBefore = call("get_lock_position");
    EXPECT_EQ(call("dither", {{"amount", 3}, {"raOnly", false}, {"settle", Settle(1.5, 5, 300)}}),
              0);
    ASSERT_TRUE(pollUntil([&] { return CountSettleDone(client) == 2; }, 400, nullptr));
    EXPECT_FALSE(client.EventsNamed("SettleDone").back().contains("Error"));
    EXPECT_FALSE(client.EventsNamed("GuidingDithered").empty());
    EXPECT_NE(call("get_lock_position"), lockBefore);

    // Full pause: no guide steps while paused, Paused state, then steps again.
    EXPECT_EQ(call("set_paused", {{"paused", true}, {"type", "full"}}), 0);
    EXPECT_EQ(call("get_app_state"), "Paused");
    // While paused the step count must not grow; after resuming it must.
    const std::size_t stepsAtPause = client.EventsNamed("GuideStep").size();
    rig.Run(6);
    client.Drain();
    EXPECT_EQ(client.EventsNamed("GuideStep").size(), stepsAtPause);
    EXPECT_EQ(call("set_paused", {{"paused", false}}), 0);
    rig.Run(4);
    client.Drain();
    EXPECT_GT(client.EventsNamed("GuideStep").size(), stepsAtPause);
    EXPECT_EQ(client.EventsNamed("Paused").size(), 1u);
    EXPECT_EQ(client.EventsNamed("Resumed").size(), 1u);
    EXPECT_EQ(call("get_app_state"), "Guiding");

    EXPECT_EQ(call("stop_capture"), 0);
    EXPECT_EQ(call("get_app_state"), "Stopped");
    EXPECT_FALSE(client.EventsNamed("GuidingStopped").empty());
    // Stopping after both settles have ended adds no further SettleDone.
    EXPECT_EQ(CountSettleDone(client), 2);
    ExpectCleanLines(client);
}

// A listening connection for events, and a new connection for every call with string ids and
// array parameters where that client sends them.
TEST(GuiderClients, NewConnectionPerCallWithStringIds) {
    GuiderRig rig;
    GuiderTestClient listener(rig.server->Port());
    ASSERT_TRUE(rig.RunUntil(
        listener, [&] { return !listener.EventsNamed("AppState").empty(); }, 2));
    int serial = 0;
    // Each call opens its own connection, destroyed when the lambda returns, and uses a string id
    // with a rising serial; the response must echo that id exactly.
    const auto call = [&](const std::string& method, json params = nullptr) {
        GuiderTestClient once(rig.server->Port());
        json request = {{"method", method}, {"id", "c0ffee-" + std::to_string(++serial)}};
        if (!params.is_null()) {
            request["params"] = params;
        }
        const json response = rig.Call(once, request);
        // Every connection gets the catch-up events before its answer.
        EXPECT_FALSE(once.EventsNamed("Version").empty());
        EXPECT_FALSE(once.EventsNamed("AppState").empty());
        EXPECT_EQ(response["id"], request["id"]);
        EXPECT_FALSE(response.contains("error")) << method << ": " << response.dump();
        ExpectCleanLines(once);
        return response["result"];
    };
    // Runs the rig while draining the listener, where the events arrive.
    const auto waitFor = [&](const std::function<bool()>& done, double limit) {
        return rig.RunUntil(listener, done, limit);
    };

    EXPECT_EQ(call("get_profile")["id"], 1);
    EXPECT_EQ(call("get_profiles").size(), 1u);
    EXPECT_EQ(call("get_connected"), true);
    // Positional parameters as an array, in place of the object form.
    EXPECT_EQ(call("set_connected", json::array({true})), 0);
    EXPECT_EQ(call("get_lock_shift_params")["enabled"], false);
    EXPECT_GT(call("get_pixel_scale").get<double>(), 0);

    EXPECT_EQ(call("loop"), 0);
    rig.Run(5);
    const int exposure = call("get_exposure").get<int>();
    // Exposure is in ms; running one exposure plus 1 s makes sure a frame exists before find_star.
    rig.Run(exposure / 1000.0 + 1);
    const json size = call("get_camera_frame_size");
    // The region covers the whole frame, taken from the camera size.
    const json star = call("find_star", {{"roi", {0, 0, size[0], size[1]}}});
    ASSERT_TRUE(star.is_array());
    EXPECT_EQ(call("get_app_state"), "Selected");
    // The found star becomes the lock position, and the state becomes Selected.
    EXPECT_EQ(call("get_lock_position"), star);

    EXPECT_EQ(call("guide", {{"settle", Settle(2, 5, 600)}, {"recalibrate", true}}), 0);
    ASSERT_TRUE(waitFor([&] { return CountSettleDone(listener) == 1; }, 1200));
    EXPECT_EQ(call("get_app_state"), "Guiding");
    EXPECT_FALSE(call("get_lock_position").is_null());
    EXPECT_FALSE(listener.EventsNamed("SettleDone").back().contains("Error"));

    EXPECT_EQ(call("dither", {{"amount", 2}, {"raOnly", true}, {"settle", Settle(2, 5, 300)}}), 0);
    ASSERT_TRUE(waitFor([&] { return CountSettleDone(listener) == 2; }, 400));
    EXPECT_FALSE(listener.EventsNamed("SettleDone").back().contains("Error"));

    EXPECT_EQ(call("clear_calibration", json::array({"Both"})), 0);
    EXPECT_EQ(call("get_calibrated"), false);
    EXPECT_EQ(call("stop_capture"), 0);
    EXPECT_EQ(call("get_app_state"), "Stopped");
    EXPECT_EQ(CountSettleDone(listener), 2);
    ExpectCleanLines(listener);
}

// Settle outcomes: success, timeout (also while no frame arrives) and stop, each with exactly
// one SettleDone that carries Error only on failure.
TEST(GuiderClients, EverySettleEndsWithExactlyOneSettleDone) {
    GuiderRig rig;
    ASSERT_TRUE(rig.session->Calibrate());
    // This client ends its lines in LF only; the server must still read them.
    GuiderTestClient client(rig.server->Port(), "\n");  // a client that ends lines in LF only
    int id = 100;
    // Every call here must answer with result 0.
    const auto call = [&](const std::string& method, json params) {
        const json response =
            rig.Call(client, {{"method", method}, {"params", params}, {"id", id++}});
        EXPECT_EQ(response["result"], 0) << method << ": " << response.dump();
    };

    // start begins the settling operation; during, if set, runs after 1 s of virtual time.
    struct Case {
        const char* name;
        std::function<void()> start;
        std::function<void()> during;
        const char* error;  // null: success
    };
    const Case cases[] = {
        {"guide settles, positional params",
         [&] {
             call("guide", json::array({Settle(1.5, 3, 300), false}));
         },
         nullptr, nullptr},
        {"dither times out, positional params",
         [&] {
             call("dither", json::array({6, false, Settle(0.001, 10, 8)}));
         },
         nullptr, "timed-out waiting for guider to settle"},
        {"timeout without frames",
         [&] {
             call("dither", {{"amount", 1}, {"settle", Settle(0.001, 10, 5)}});
         },
         [&] {
             // A full pause stops frames reaching the settle, which must still time out.
             call("set_paused", {{"paused", true}, {"type", "full"}});
         },
         "timed-out waiting for guider to settle"},
        {"stop during settle",
         [&] {
             call("guide", {{"settle", Settle(0.001, 10, 600)}});
         },
         [&] { call("stop_capture", json::array()); }, "Guiding stopped"},
    };
    // A previous case may have stopped guiding or left it paused, so each case first restarts
    // guiding, waits until no settle is pending, and unpauses.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!rig.host->Guiding()) {
            call("guide", {{"settle", Settle(3, 0, 300)}});
            ASSERT_TRUE(rig.RunUntil(
                client, [&] { return !rig.protocol->Settling(); }, 300));
        }
        call("set_paused", {{"paused", false}});
        const int before = CountSettleDone(client);
        c.start();
        rig.Run(1);
        if (c.during) {
            c.during();
        }
        ASSERT_TRUE(rig.RunUntil(
            client, [&] { return CountSettleDone(client) > before; }, 700));
        // 20 more seconds confirm that no second SettleDone follows.
        rig.Run(20);  // nothing more may come
        client.Drain();
        EXPECT_EQ(CountSettleDone(client), before + 1);
        const json done = client.EventsNamed("SettleDone").back();
        if (c.error == nullptr) {
            EXPECT_EQ(done["Status"], 0);
            EXPECT_FALSE(done.contains("Error"));
        } else {
            EXPECT_EQ(done["Status"], 1);
            EXPECT_EQ(done["Error"], c.error);
        }
    }
    ExpectCleanLines(client);
}

TEST(GuiderClients, StoppingDuringCalibrationEndsTheGuideWithOneSettleDone) {
    GuiderRig rig;
    GuiderTestClient client(rig.server->Port());
    rig.Call(client, {{"method", "guide"},
                      {"params", {{"settle", Settle(1, 2, 600)}, {"recalibrate", true}}},
                      {"id", 1}});
    // Waits until calibration is running so the stop lands inside it.
    ASSERT_TRUE(rig.RunUntil(
        client, [&] { return rig.host->Calibrating(); }, 30));
    EXPECT_EQ(rig.Call(client, {{"method", "get_app_state"}, {"id", 2}})["result"], "Calibrating");
    rig.Call(client, {{"method", "stop_capture"}, {"id", 3}});
    rig.Run(30);
    client.Drain();
    // The stop yields one SettleDone with "Guiding stopped", one CalibrationFailed with a reason,
    // and no StartGuiding.
    ASSERT_EQ(client.EventsNamed("SettleDone").size(), 1u);
    EXPECT_EQ(client.EventsNamed("SettleDone")[0]["Error"], "Guiding stopped");
    ASSERT_EQ(client.EventsNamed("CalibrationFailed").size(), 1u);
    EXPECT_FALSE(client.EventsNamed("CalibrationFailed")[0]["Reason"].get<std::string>().empty());
    EXPECT_TRUE(client.EventsNamed("StartGuiding").empty());
    EXPECT_EQ(rig.Call(client, {{"method", "get_app_state"}, {"id", 4}})["result"], "Stopped");
}

TEST(GuiderClients, EveryPromptBecomesAnAlert) {
    GuiderRig rig;
    GuiderTestClient client(rig.server->Port());
    rig.session->Session().QuickCalibrate();  // answers with a message box
    rig.Run(1);
    client.Drain();
    const std::vector<json> alerts = client.EventsNamed("Alert");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]["Type"], "info");
    // The message-box text reaches the client as an info Alert.
    EXPECT_NE(alerts[0]["Msg"].get<std::string>().find("QuickCal"), std::string::npos);
}

TEST(GuiderClients, AnotherOperationIsRefusedWhileOneRuns) {
    GuiderRig rig;
    ASSERT_TRUE(rig.session->Calibrate());
    GuiderTestClient client(rig.server->Port());
    rig.Call(client,
             {{"method", "guide"}, {"params", {{"settle", Settle(0.001, 10, 60)}}}, {"id", 1}});
    // 3 s after the guide starts its settle is still pending, as get_settling confirms at the end,
    // so both new operations are refused with code 1.
    rig.Run(3);
    const json dither = rig.Call(client, {{"method", "dither"},
                                          {"params", {{"amount", 2}, {"settle", Settle(1, 1, 10)}}},
                                          {"id", 2}});
    EXPECT_EQ(dither["error"]["code"], 1);
    EXPECT_EQ(dither["error"]["message"], "Cannot initiate dither while guide is in progress");
    const json guide = rig.Call(
        client, {{"method", "guide"}, {"params", {{"settle", Settle(1, 1, 10)}}}, {"id", 3}});
    EXPECT_EQ(guide["error"]["message"], "Cannot initiate guide while guide is in progress");
    EXPECT_EQ(rig.Call(client, {{"method", "get_settling"}, {"id", 4}})["result"], true);
}

}  // namespace
}  // namespace corvale::test

namespace corvale::test {
namespace {

// stop_capture stops the frames into the analysis; the session does not take that for a lost
// camera (no prompt, no reconnect), and loop brings the frames back.
TEST(GuiderCapture, StopCaptureStopsTheFramesUntilLoop) {
    GuiderRig rig;
    ASSERT_TRUE(rig.session->Calibrate());
    GuiderTestClient client(rig.server->Port());
    rig.Call(client,
             {{"method", "guide"}, {"params", {{"settle", Settle(1.5, 2, 300)}}}, {"id", 1}});
    ASSERT_TRUE(rig.RunUntil(
        client, [&] { return rig.host->Guiding(); }, 60));
    rig.Call(client, {{"method", "stop_capture"}, {"id", 2}});
    // Snapshots taken right after stop_capture, to compare after a minute with no capture.
    const LiveDeviceStatus before = rig.session->Live().DeviceStatus();
    const std::size_t alertsBefore = rig.session->Session().Alerts().size();
    rig.Run(60);
    client.Drain();
    const LiveDeviceStatus stopped = rig.session->Live().DeviceStatus();
    EXPECT_FALSE(rig.host->Guiding());
    // No frames arrive, and the session neither marks the camera lost, reconnects it, nor raises
    // an alert.
    EXPECT_EQ(stopped.framesDelivered, before.framesDelivered);
    EXPECT_FALSE(stopped.cameraLost);
    EXPECT_EQ(stopped.cameraReconnects, before.cameraReconnects);
    EXPECT_EQ(rig.session->Session().Alerts().size(), alertsBefore);
    EXPECT_TRUE(client.EventsNamed("Alert").empty());
    EXPECT_EQ(client.EventsNamed("SettleDone").size(), 1u);
    EXPECT_EQ(client.EventsNamed("LoopingExposuresStopped").size(), 1u);
    EXPECT_EQ(rig.Call(client, {{"method", "get_app_state"}, {"id", 3}})["result"], "Stopped");
    const std::size_t looping = client.EventsNamed("LoopingExposures").size();

    EXPECT_EQ(rig.Call(client, {{"method", "loop"}, {"id", 4}})["result"], 0);
    rig.Run(10);
    client.Drain();
    // Only frames taken since the loop: none of the minute without capture turns up late.
    const std::uint64_t taken =
        rig.session->Live().DeviceStatus().framesDelivered - stopped.framesDelivered;
    EXPECT_GT(taken, 0u);
    EXPECT_LE(taken, 10 * rig.session->Camera().Options().framesPerSecond + 2);
    EXPECT_GT(client.EventsNamed("LoopingExposures").size(), looping);
    EXPECT_TRUE(rig.host->Star().found);
    EXPECT_EQ(rig.Call(client, {{"method", "get_app_state"}, {"id", 5}})["result"], "Looping");
    ExpectCleanLines(client);
}

// Serving clients leaves the session's own watch over its devices running: a camera that
// stops delivering is still noticed, and the client hears of it.
TEST(GuiderCapture, ACameraThatStopsDeliveringIsStillNoticedWhileServing) {
    GuiderRig rig;
    GuiderTestClient client(rig.server->Port());
    rig.Run(2);
    // The camera stops delivering while a client is connected; the session must still notice it
    // and send a warning Alert.
    rig.session->Cameras().SetDelivering(false);
    ASSERT_TRUE(rig.RunUntil(
        client, [&] { return rig.session->Live().DeviceStatus().cameraLost; }, 30));
    ASSERT_TRUE(rig.RunUntil(
        client, [&] { return !client.EventsNamed("Alert").empty(); }, 5));
    EXPECT_EQ(client.EventsNamed("Alert")[0]["Type"], "warning");
    EXPECT_NE(client.EventsNamed("Alert")[0]["Msg"].get<std::string>().find("stopped delivering"),
              std::string::npos);
}

// find_star with a region searches the frame inside it: nothing there is an error, the star
// inside is selected, and guiding starts on it.
TEST(GuiderCapture, FindStarSearchesTheRegion) {
    GuiderRig rig;
    ASSERT_TRUE(rig.session->Calibrate());
    GuiderTestClient client(rig.server->Port());
    rig.Call(client, {{"method", "loop"}, {"id", 1}});
    rig.Run(3);
    const GuiderStar star = rig.host->Star();
    ASSERT_TRUE(star.found);

    // This region yields "could not find star", and the state stays Looping.
    const json empty = rig.Call(
        client, {{"method", "find_star"}, {"params", {{"roi", {10, 10, 60, 60}}}}, {"id", 2}});
    ASSERT_TRUE(empty.contains("error")) << empty.dump();
    EXPECT_EQ(empty["error"]["message"], "could not find star");
    EXPECT_EQ(rig.Call(client, {{"method", "get_app_state"}, {"id", 3}})["result"], "Looping");

    // A 40 × 40 region centred on the star the host already found.
    const int left = static_cast<int>(star.x) - 20;
    const int top = static_cast<int>(star.y) - 20;
    const json found = rig.Call(
        client, {{"method", "find_star"}, {"params", {{"roi", {left, top, 40, 40}}}}, {"id", 4}});
    ASSERT_TRUE(found["result"].is_array()) << found.dump();
    EXPECT_NEAR(found["result"][0].get<double>(), star.x, 2.0);
    EXPECT_NEAR(found["result"][1].get<double>(), star.y, 2.0);
    // Finding the star inside the region also locks onto it.
    EXPECT_TRUE(rig.session->Live().State().Locked);
    rig.Call(client,
             {{"method", "guide"}, {"params", {{"settle", Settle(1.5, 2, 300)}}}, {"id", 5}});
    ASSERT_TRUE(rig.RunUntil(
        client, [&] { return CountSettleDone(client) == 1; }, 400));
    EXPECT_FALSE(client.EventsNamed("SettleDone")[0].contains("Error"));
    // Guiding then keeps its target within 3 px of that star.
    const GuiderPoint target = rig.host->GuideTarget();
    EXPECT_NEAR(target.x, star.x, 3.0);
    EXPECT_NEAR(target.y, star.y, 3.0);
}

}  // namespace
}  // namespace corvale::test
