/*
 * Checks the JSON-RPC line handling. ParseRpcLine turns one text line into an RpcLine of requests,
 * each with a validity flag, an error code and an id. RpcResultText and RpcErrorText build the
 * reply lines, and RpcParams reads parameters by position or by name. The small helpers for
 * comparing text, Base64 and rounding are checked too. Each test feeds literal input and compares
 * the output, so no state passes from one test to the next.
 */
#include "corvale/guider/rpc_message.h"

#include <gtest/gtest.h>

#include <string>

namespace corvale {
namespace {

using nlohmann::json;

// Text that is not JSON gives kRpcParseError. JSON that is not an object with a string method,
// array or object params, and a scalar id gives kRpcInvalidRequest.
TEST(RpcMessage, MalformedLinesGiveTheirErrorCodes) {
    struct Case {
        const char* line;
        int code;
    };
    // An empty array is not read as an empty batch: like every other case, it yields exactly one
    // invalid request.
    const Case cases[] = {
        {"{\"method\":\"get_app_state\"", kRpcParseError},
        {"not json at all", kRpcParseError},
        {"", kRpcParseError},
        {"42", kRpcInvalidRequest},
        {"\"get_app_state\"", kRpcInvalidRequest},
        {"{\"id\":1}", kRpcInvalidRequest},
        {"{\"method\":7,\"id\":1}", kRpcInvalidRequest},
        {"{\"method\":\"loop\",\"params\":5,\"id\":1}", kRpcInvalidRequest},
        {"{\"method\":\"loop\",\"params\":\"x\",\"id\":1}", kRpcInvalidRequest},
        {"{\"method\":\"loop\",\"id\":{\"a\":1}}", kRpcInvalidRequest},
        {"[]", kRpcInvalidRequest},
    };
    for (const Case& c : cases) {
        const RpcLine parsed = ParseRpcLine(c.line);
        ASSERT_EQ(parsed.requests.size(), 1u) << c.line;
        const RpcRequest& request = parsed.requests[0];
        EXPECT_FALSE(request.valid) << c.line;
        EXPECT_EQ(request.errorCode, c.code) << c.line;
        // hasId is true even when no id could be read, which is what makes the caller write a
        // reply for a broken line.
        EXPECT_TRUE(request.hasId) << c.line << ": a broken request is still answered";
    }
}

// The reply's id must equal the sent id as parsed JSON, so a string stays a string, 2.5 stays a
// number and null stays null.
TEST(RpcMessage, IdsComeBackWithTheirType) {
    for (const char* id : {"\"a1b2-c3\"", "17", "-3", "2.5", "null"}) {
        const std::string line = std::string("{\"method\":\"loop\",\"id\":") + id + "}";
        const RpcLine parsed = ParseRpcLine(line);
        ASSERT_TRUE(parsed.requests[0].valid) << line;
        const json response = json::parse(RpcResultText(parsed.requests[0].id, 0));
        EXPECT_EQ(response["id"], json::parse(id)) << line;
        EXPECT_EQ(response["jsonrpc"], "2.0");
    }
    // A request without an id is valid but has hasId false, so it is a notification that gets no
    // reply.
    const RpcLine notification = ParseRpcLine("{\"method\":\"loop\"}");
    EXPECT_TRUE(notification.requests[0].valid);
    EXPECT_FALSE(notification.requests[0].hasId);
}

TEST(RpcMessage, ParamsByPositionOrByName) {
    const json positional = json::parse(R"([1.5, true, {"pixels":1}])");
    const json named = json::parse(R"({"settle":{"pixels":1},"amount":1.5,"raOnly":true})");
    // The same three values, given once as an array in the order of the name list and once as an
    // object in a different order, must read the same. The array is mapped onto the names by
    // index.
    for (const json* params : {&positional, &named}) {
        const RpcParams read(*params, {"amount", "raOnly", "settle"});
        ASSERT_NE(read.Get("amount"), nullptr);
        EXPECT_EQ(read.Get("amount")->get<double>(), 1.5);
        EXPECT_TRUE(read.Get("raOnly")->get<bool>());
        EXPECT_TRUE(read.Get("settle")->is_object());
        EXPECT_EQ(read.Get("missing"), nullptr);
    }
    // An array shorter than the name list leaves the later names unset: [2] supplies amount but
    // not raOnly.
    const json shortArray = json::parse("[2]");
    EXPECT_EQ(RpcParams(shortArray, {"amount", "raOnly"}).Get("raOnly"), nullptr);
}

TEST(RpcMessage, BatchesAreCappedAndNonUtf8IsReplaced) {
    std::string batch = "[";
    // kMaxRpcBatch + 3 requests are sent. Every one stays in the list, but the one at index
    // kMaxRpcBatch - 1 is still valid and the one at kMaxRpcBatch is not, so the extra requests
    // are answered with an error.
    for (std::size_t i = 0; i < kMaxRpcBatch + 3; ++i) {
        batch += (i == 0 ? "" : ",") + std::string("{\"method\":\"get_app_state\",\"id\":") +
                 std::to_string(i) + "}";
    }
    batch += "]";
    const RpcLine parsed = ParseRpcLine(batch);
    EXPECT_TRUE(parsed.batch);
    ASSERT_EQ(parsed.requests.size(), kMaxRpcBatch + 3);
    EXPECT_TRUE(parsed.requests[kMaxRpcBatch - 1].valid);
    EXPECT_FALSE(parsed.requests[kMaxRpcBatch].valid);

    // A method name that is not UTF-8 still gives a well-formed error line.
    const std::string text = RpcErrorText(json("x\xff"), kRpcMethodNotFound, "no \xfe method");
    // With allow_exceptions set to false, parse returns a discarded value for bad text instead of
    // throwing.
    EXPECT_FALSE(json::parse(text, nullptr, false).is_discarded());
}

TEST(RpcMessage, EnumerationsNumbersAndBase64) {
    // SameText ignores case but not length.
    EXPECT_TRUE(SameText("Both", "both"));
    EXPECT_TRUE(SameText("FULL", "full"));
    EXPECT_FALSE(SameText("mount", "mounts"));
    EXPECT_EQ(Base64(""), "");
    // Padding follows the input length: one byte gives two characters plus ==, two bytes give
    // three plus =, and three bytes need none.
    EXPECT_EQ(Base64("f"), "Zg==");
    EXPECT_EQ(Base64("fo"), "Zm8=");
    EXPECT_EQ(Base64("foo"), "Zm9v");
    // The length is passed explicitly so that the embedded zero byte is kept, and the bytes above
    // 0x7f are encoded as plain bytes.
    EXPECT_EQ(Base64(std::string("\xff\x00\x10\x80", 4)), "/wAQgA==");
    // 1.23456 rounds to 1.235. A tiny negative value rounds to zero, and NaN gives 0.0.
    EXPECT_EQ(RoundTo(1.23456, 3), 1.235);
    EXPECT_EQ(RoundTo(-0.0001, 3), 0.0);
    EXPECT_EQ(RoundTo(std::nan(""), 2), 0.0);
}

}  // namespace
}  // namespace corvale
