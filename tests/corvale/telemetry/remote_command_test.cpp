/*
 * Tests the line protocol of the remote channel. It covers the table mapping each
 * RemoteCommandKind to its name, ParseRemoteLine with its refusal codes, FormatRemoteLine, and the
 * OK/REFUSED reply lines. Kinds run from 1 to kRemoteCommandKindCount, and 0 or any value past the
 * end names nothing. Every command must come back unchanged from FormatRemoteLine through
 * ParseRemoteLine. Parsing ignores case, trims surrounding blanks and a trailing carriage return,
 * and takes up to two signed decimal 32-bit numbers. It refuses control bytes, bytes above ASCII
 * and lines longer than kMaxRemoteLineLength.
 */
#include "corvale/telemetry/remote_command.h"

#include <gtest/gtest.h>

namespace corvale {
namespace {

TEST(RemoteCommand, TwentyTwoNamesOurOwnAndThePulseRequest) {
    const char* expected[] = {"QV_RemoteLock",
                              "QV_RemoteUnLock",
                              "QV_RemoteGuide",
                              "QV_RemoteUnGuide",
                              "QV_RemoteDither",
                              "QV_RemoteLog",
                              "QV_RemoteUnLog",
                              "QV_RemoteSetShift",
                              "QV_RemoteShift",
                              "QV_RemoteUnShift",
                              "QV_RemoteMeridianFlip",
                              "QV_RemoteNSReversed",
                              "QV_RemoteNSUnReversed",
                              "QV_RemoteExit",
                              "QV_RemoteSaveImage",
                              "QV_RemoteMarkLog",
                              "QV_RemoteCentroidType",
                              "QV_RemoteRotatorAngle",
                              "QV_RemoteDitherRadius",
                              "QV_RemoteExposure",
                              "QV_RemoteGain",
                              "QV_RemoteReconnectCamera",
                              "QV_RemoteGuideMode",
                              "QV_RemoteAssist",
                              "pulse"};
    // expected starts at index 0 while kinds start at 1, so kind i is checked against expected[i -
    // 1].
    for (int i = 1; i <= kRemoteCommandKindCount; ++i) {
        const auto kind = static_cast<RemoteCommandKind>(i);
        EXPECT_EQ(RemoteCommandName(kind), expected[i - 1]);
        EXPECT_EQ(RemoteCommandFromName(expected[i - 1]), kind);
        // Every command survives the trip through its own line.
        const RemoteCommand command{kind, -17,
                                    kind == RemoteCommandKind::kPulse ? 500 : 2147483647};
        const RemoteParseResult back = ParseRemoteLine(FormatRemoteLine(command));
        ASSERT_EQ(back.code, RemoteParseCode::kOk) << FormatRemoteLine(command);
        EXPECT_EQ(back.command, command);
    }
    // Kinds outside 1 through kRemoteCommandKindCount give an empty name.
    EXPECT_EQ(RemoteCommandName(static_cast<RemoteCommandKind>(0)), "");
    EXPECT_EQ(RemoteCommandName(static_cast<RemoteCommandKind>(kRemoteCommandKindCount + 1)), "");
}

struct Good {
    const char* line;
    RemoteCommand command;
};

TEST(RemoteCommand, LinesThatAreTaken) {
    using K = RemoteCommandKind;
    // Leading zeros and an explicit plus sign are taken. -2147483647 - 1 is written that way
    // because the literal 2147483648 does not fit in an int.
    const Good cases[] = {
        {"QV_RemoteGuide", {K::kGuide, 0, 0}},
        {"  QV_RemoteGuide  \r", {K::kGuide, 0, 0}},
        {"qv_remoteguide", {K::kGuide, 0, 0}},
        {"QV_RemoteGuide 1 2", {K::kGuide, 1, 2}},  // numbers are carried, the command ignores them
        {"QV_RemoteSetShift 10060 9980", {K::kSetShift, 10060, 9980}},
        {"QV_RemoteSetShift\t10030\t\t9990", {K::kSetShift, 10030, 9990}},
        {"QV_RemoteMarkLog 7", {K::kMarkLog, 7, 0}},
        {"QV_RemoteMarkLog -3 +4", {K::kMarkLog, -3, 4}},
        {"QV_RemoteRotatorAngle 1805", {K::kRotatorAngle, 1805, 0}},
        {"QV_RemoteExposure -3", {K::kExposure, -3, 0}},
        {"QV_RemoteExposure 007", {K::kExposure, 7, 0}},
        {"QV_RemoteGain 2147483647", {K::kGain, 2147483647, 0}},
        {"QV_RemoteGain -2147483648", {K::kGain, -2147483647 - 1, 0}},
        {"QV_RemoteGain 0000000000000000000042", {K::kGain, 42, 0}},
        {"pulse 2 500", {K::kPulse, 2, 500}},
        {"PULSE 7 0", {K::kPulse, 7, 0}},  // an odd direction is the driver's to refuse
    };
    for (const Good& c : cases) {
        const RemoteParseResult result = ParseRemoteLine(c.line);
        ASSERT_EQ(result.code, RemoteParseCode::kOk) << c.line;
        EXPECT_EQ(result.command, c.command) << c.line;
    }
}

struct Bad {
    std::string line;
    RemoteParseCode code;
};

TEST(RemoteCommand, LinesThatAreRefused) {
    using C = RemoteParseCode;
    // Only plain decimal digits with one optional sign are numbers, so hex, exponents, fractions
    // and "+-1" are bad. Values past either int32 bound are out of range, and so is a negative
    // pulse length. An embedded NUL, escape, newline or non-ASCII byte is a bad character.
    const Bad cases[] = {
        {"", C::kEmpty},
        {" \t \r", C::kEmpty},
        {"QV_RemoteGuid", C::kUnknownCommand},
        {"QV_RemoteGuideX", C::kUnknownCommand},
        {"Guide", C::kUnknownCommand},
        {"10060 QV_RemoteSetShift", C::kUnknownCommand},
        {"nonsense a b c d e", C::kUnknownCommand},
        {"QV_RemoteSetShift", C::kMissingNumber},
        {"QV_RemoteSetShift 10060", C::kMissingNumber},
        {"QV_RemoteExposure", C::kMissingNumber},
        {"pulse 2", C::kMissingNumber},
        {"QV_RemoteGuide 1 2 3", C::kTooManyNumbers},
        {"QV_RemoteExposure x", C::kBadNumber},
        {"QV_RemoteExposure 1.5", C::kBadNumber},
        {"QV_RemoteExposure 0x10", C::kBadNumber},
        {"QV_RemoteExposure 1e3", C::kBadNumber},
        {"QV_RemoteExposure -", C::kBadNumber},
        {"QV_RemoteExposure +-1", C::kBadNumber},
        {"QV_RemoteExposure 2147483648", C::kNumberOutOfRange},
        {"QV_RemoteExposure -2147483649", C::kNumberOutOfRange},
        {"QV_RemoteExposure 99999999999999999999999999", C::kNumberOutOfRange},
        {"pulse 2 -500", C::kNumberOutOfRange},
        {std::string("QV_RemoteGuide\0", 15), C::kBadCharacter},
        {"QV_RemoteGuide\x1b[2J", C::kBadCharacter},
        {"QV_RemoteGuide \xc3\xa9", C::kBadCharacter},
        {"QV_RemoteGuide\nQV_RemoteExit", C::kBadCharacter},
        {"QV_RemoteGuide" + std::string(kMaxRemoteLineLength, ' '), C::kLineTooLong},
    };
    for (const Bad& c : cases) {
        EXPECT_EQ(ParseRemoteLine(c.line).code, c.code) << c.line;
    }
    // The limit itself is still taken.
    const std::string atLimit = "QV_RemoteGuide" + std::string(kMaxRemoteLineLength - 14, ' ');
    EXPECT_EQ(ParseRemoteLine(atLimit).code, C::kOk);
}

TEST(RemoteCommand, ReplyLines) {
    EXPECT_EQ(RemoteTakenReply(RemoteCommandKind::kGuide), "OK QV_RemoteGuide");
    EXPECT_EQ(RemoteRefusedReply("unknown command"), "REFUSED unknown command");
    // A newline in the reason becomes a space so the reply stays one line, and an empty reason
    // becomes "refused".
    EXPECT_EQ(RemoteRefusedReply("two\nlines"), "REFUSED two lines");
    EXPECT_EQ(RemoteRefusedReply(""), "REFUSED refused");

    // The trailing carriage return is dropped, and text is what follows the OK or REFUSED keyword.
    // Any other first word makes the reply invalid.
    const RemoteReply ok = ParseRemoteReply("OK pulse\r");
    EXPECT_TRUE(ok.valid);
    EXPECT_TRUE(ok.taken);
    EXPECT_EQ(ok.text, "pulse");
    const RemoteReply refused = ParseRemoteReply("REFUSED bad number");
    EXPECT_TRUE(refused.valid);
    EXPECT_FALSE(refused.taken);
    EXPECT_EQ(refused.text, "bad number");
    EXPECT_FALSE(ParseRemoteReply("HELLO").valid);
}

}  // namespace
}  // namespace corvale
