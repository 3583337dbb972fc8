// Bad requests, oversized lines, floods and clients that never read: answered with errors or
// dropped, while the session and the other clients carry on.
#include "tests/corvale/guider/guider_rig.h"

namespace corvale::test {
namespace {

// Each case sends one line that must come back as an error object with the listed code. The cases'
// ids run 1 to 23 in order, so the response at position i must carry id i+1. The first case is the
// exception: its JSON never parses, so its id is null. Answers are matched by position, so the
// test needs the server to reply in the order the lines arrived.
TEST(GuiderErrors, BadRequestsGetErrorsAndTheServerGoesOn) {
    GuiderRig rig;
    // With capture stopped, the closing get_app_state must answer "Stopped" rather than the rig's
    // usual "Looping".
    rig.session->Live().StopCapture();  // no frames: find_star has nothing to search
    GuiderTestClient client(rig.server->Port());
    struct Case {
        std::string line;
        int code;
    };
    const Case cases[] = {
        {R"({"method":"get_app_state","id":1)", kRpcParseError},
        {R"({"params":[],"id":2})", kRpcInvalidRequest},
        {R"({"method":"shutdown","id":3})", kRpcMethodNotFound},
        {R"({"method":"no_such_method","id":4})", kRpcMethodNotFound},
        {R"({"method":"set_exposure","params":["abc"],"id":5})", kRpcInvalidParams},
        {R"({"method":"set_exposure","params":[1.5],"id":6})", kRpcInvalidParams},
        {R"({"method":"set_exposure","params":[5],"id":7})", kRpcFailed},
        {R"({"method":"set_paused","params":["x"],"id":8})", kRpcInvalidParams},
        {R"({"method":"set_connected","params":{"connected":1},"id":9})", kRpcInvalidParams},
        {R"({"method":"guide","params":{"recalibrate":false},"id":10})", kRpcInvalidParams},
        {R"({"method":"guide","params":{"settle":{"pixels":1,"time":5}},"id":11})",
         kRpcInvalidParams},
        {R"({"method":"guide","params":{"settle":{"pixels":1,"time":5,"timeout":9},"recalibrate":"y"},"id":12})",
         kRpcInvalidParams},
        {R"({"method":"dither","params":{"amount":"3","settle":{"pixels":1,"time":5,"timeout":9}},"id":13})",
         kRpcInvalidParams},
        {R"({"method":"dither","params":[3,false,{"pixels":1,"time":5,"timeout":9}],"id":14})",
         kRpcFailed},  // not guiding
        {R"({"method":"find_star","params":{"roi":[0,0,-5,10]},"id":15})", kRpcInvalidParams},
        {R"({"method":"find_star","id":16})", kRpcFailed},  // not looping
        {R"({"method":"clear_calibration","params":["sideways"],"id":17})", kRpcInvalidParams},
        {R"({"method":"set_dec_guide_mode","params":{"mode":"Up"},"id":18})", kRpcInvalidParams},
        {R"({"method":"get_calibration_data","params":["ao"],"id":19})", kRpcFailed},
        {R"({"method":"set_profile","params":[7],"id":20})", kRpcFailed},
        {R"({"method":"get_app_state","params":7,"id":21})", kRpcInvalidRequest},
        {R"({"method":"get_star_image","params":{"size":5},"id":22})", kRpcInvalidParams},
        {R"({"method":"get_star_image","id":23})", 2},  // no star selected
    };
    // A few at a time: more lines than that in one poll count as a flood.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The lines carry no spacing: they go out back to back on one connection.
        client.SendRaw(cases[i].line + "\r\n");
        // The run happens after indices 7 and 15, so the 23 lines reach the server in groups of 8,
        // 8 and 7. The server works through each group before the next one is sent.
        if (i % 8 == 7) {
            rig.Run(0.1);
        }
    }
    // The last group of seven is handled here. Drain then collects without waiting, so all 23
    // answers must already have arrived.
    rig.Run(1);
    client.Drain();
    ASSERT_EQ(client.responses.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const json& response = client.responses[i];
        EXPECT_EQ(response["jsonrpc"], "2.0");
        ASSERT_TRUE(response.contains("error")) << cases[i].line;
        EXPECT_EQ(response["error"]["code"], cases[i].code) << cases[i].line;
        EXPECT_TRUE(response["error"]["message"].is_string());
        // Worked example: for i = 5 (the first set_exposure case) the expected id is 6. For i = 0
        // it is null.
        EXPECT_EQ(response["id"], i == 0 ? json(nullptr) : json(i + 1)) << cases[i].line;
    }
    // A string id must be echoed as it was sent. A reply at all after 23 errors shows the
    // connection is still served.
    EXPECT_EQ(rig.Call(client, {{"method", "get_app_state"}, {"id", "still"}})["result"],
              "Stopped");
}

TEST(GuiderErrors, LinesBatchesAndNotifications) {
    GuiderRig rig;
    GuiderTestClient client(rig.server->Port());
    // Over 1024 bytes: refused as too big; the next line is read as usual.
    const std::string padding(1100, ' ');
    // 1100 spaces push the line past 1024 bytes. The test checks only the error code and the "too
    // big" message, not the id.
    client.SendRaw("{\"method\":\"get_app_state\"," + padding + "\"id\":1}\r\n");
    // A notification gets no answer but is carried out; a batch is answered as an array.
    client.SendRaw("{\"method\":\"loop\"}\n");
    client.SendRaw(
        R"([{"method":"get_app_state","id":2},{"method":"nope","id":3},{"method":"get_exposure"}])"
        "\r\n");
    rig.Run(0.5);
    client.Drain();
    // Two entries are expected: the oversize error and the batch array. The notification and the
    // id-less get_exposure inside the batch add nothing.
    ASSERT_EQ(client.responses.size(), 2u);
    EXPECT_EQ(client.responses[0]["error"]["code"], kRpcInternalError);
    EXPECT_EQ(client.responses[0]["error"]["message"], "too big");
    const json& batch = client.responses[1];
    ASSERT_TRUE(batch.is_array());
    // Three requests give two answers, because the third has no id.
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0]["result"], "Looping");
    EXPECT_EQ(batch[1]["error"]["code"], kRpcMethodNotFound);
}

TEST(GuiderErrors, FloodIsRefusedAndOthersAreStillServed) {
    GuiderRig rig;
    GuiderTestClient flooder(rig.server->Port());
    GuiderTestClient other(rig.server->Port());
    std::string flood;
    // 200 request lines, ids 0 to 199, are built into one buffer and sent in one write.
    for (int i = 0; i < 200; ++i) {
        flood += "{\"method\":\"get_app_state\",\"id\":" + std::to_string(i) + "}\n";
    }
    flooder.SendRaw(flood);
    rig.Run(0.06);  // one poll
    flooder.Drain();
    int refused = 0;
    int answered = 0;
    for (const json& response : flooder.responses) {
        // Each bool adds 0 or 1, so these lines count the refused and answered responses.
        refused +=
            response.contains("error") && response["error"]["message"] == "too many requests";
        answered += response.contains("result");
    }
    EXPECT_GT(refused, 0);
    // However many lines arrive, at most the default per-poll limit may get real results in one
    // poll.
    EXPECT_LE(answered, GuiderServerLimits{}.maxRequestsPerPoll) << "per poll";
    // The flood on one connection must not stop a second connection from being answered.
    EXPECT_EQ(rig.Call(other, {{"method", "get_app_state"}, {"id", 1}})["result"], "Looping");
}

TEST(GuiderErrors, AClientThatNeverReadsIsDropped) {
    GuiderServerLimits limits;
    // The limit is lowered to 16 KiB so that unread output reaches it after fewer rounds.
    limits.maxPendingOutput = 16 * 1024;
    GuiderRig rig(QuickConfig(), limits);
    GuiderTestClient reader(rig.server->Port());
    GuiderTestClient silent(rig.server->Port());
    // This gives the server time to accept both connections before they are counted.
    rig.Run(0.1);
    ASSERT_EQ(rig.server->ClientCount(), 2u);
    // Requests keep coming, their answers are never read: once the socket buffers are full,
    // the output waits in the server until the limit drops the client.
    const std::string batch = [] {
        std::string text = "[";
        // Twenty identical requests, all with id 1, go in one batch line. Each batch asks for
        // twenty equipment answers, so output grows much faster than input.
        for (int i = 0; i < 20; ++i) {
            text += (i ? "," : "") + std::string(R"({"method":"get_current_equipment","id":1})");
        }
        return text + "]\n";
    }();
    // The loop stops as soon as the server drops a client, or after 4000 rounds of 0.05 s. The
    // silent client never calls Drain, so its answers pile up.
    for (int i = 0; i < 4000 && rig.server->ClientCount() == 2; ++i) {
        silent.SendRaw(batch);
        rig.Run(0.05);
    }
    // A count of one, with the reader still answered, shows that the client dropped was the silent
    // one.
    EXPECT_EQ(rig.server->ClientCount(), 1u);
    EXPECT_EQ(rig.Call(reader, {{"method", "get_app_state"}, {"id", 9}})["result"], "Looping");
}

}  // namespace
}  // namespace corvale::test
