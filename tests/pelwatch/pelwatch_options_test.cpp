/*
 * Checks ParsePelwatchArguments, which fills a PelwatchOptions from an argument list or returns
 * false with a non-empty error. One test reads a full command line and the defaults of an empty
 * one. The other runs a table of refused argument lists, each against a fresh options object and
 * error string.
 */
#include "pelwatch/pelwatch_options.h"

#include <gtest/gtest.h>

namespace corvale::pelwatch {
namespace {

TEST(PelwatchOptions, ReadsTheCommandLine) {
    PelwatchOptions options;
    std::string error;
    // Both the "--port value" and "--port=value" forms are accepted. The doubled space in the
    // alarm command yields no empty word.
    ASSERT_TRUE(ParsePelwatchArguments({"--bind", "127.0.0.1", "--port=4321", "--headless",
                                        "--alarm-command", "notify-send  Star lost; rm -rf /"},
                                       options, &error))
        << error;
    EXPECT_EQ(options.bindAddress, "127.0.0.1");
    EXPECT_EQ(options.port, 4321);
    EXPECT_TRUE(options.headless);
    // Words only: the ';' and what follows are arguments of notify-send, never a command.
    EXPECT_EQ(options.alarmCommand,
              (std::vector<std::string>{"notify-send", "Star", "lost;", "rm", "-rf", "/"}));

    PelwatchOptions defaults;
    ASSERT_TRUE(ParsePelwatchArguments({}, defaults, &error));
    EXPECT_EQ(defaults.bindAddress, "0.0.0.0");
    EXPECT_FALSE(defaults.port.has_value());
    EXPECT_FALSE(defaults.headless);
}

TEST(PelwatchOptions, RefusesBadArguments) {
    // Refused: a port outside 1..65535 or with non-digits, a missing value, a name or out-of-range
    // number instead of an IPv4 address, and an alarm command given without --headless or with no
    // words.
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "0"},
        {"--port", "65536"},
        {"--port", "12ab"},
        {"--port"},
        {"--bind", "localhost"},
        {"--bind", "300.1.1.1"},
        {"--alarm-command", "beep"},  // without --headless
        {"--headless", "--alarm-command", "   "},
        {"--headless=yes"},
        {"--frobnicate"},
    };
    for (const auto& arguments : cases) {
        PelwatchOptions options;
        std::string error;
        EXPECT_FALSE(ParsePelwatchArguments(arguments, options, &error)) << arguments[0];
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace corvale::pelwatch
