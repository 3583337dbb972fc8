/*
 * Checks how the headless command line switches on the guider server and sets its port and bind
 * address, rejecting bad values with an error text. It also checks the per-user server setting in
 * an in-memory profile store: its defaults, a write and read-back, and the fallback when the
 * stored port is out of range.
 */
#include <gtest/gtest.h>

#include "corvale/guider/guider_server_settings.h"
#include "corvale/headless/headless_options.h"
#include "platform/memory_profile_store.h"

namespace corvale {
namespace {

TEST(GuiderOptions, CommandLineSwitchesTheServerOnWithItsPortAndAddress) {
    struct Case {
        std::vector<std::string> arguments;
        bool ok;
        std::optional<int> port;
        std::optional<std::string> bind;
    };
    // A bare --guider-server gives kGuiderPortOfSetting rather than a number. Ports 0 and 70000, a
    // non-numeric port and --guider-bind with no address must all fail. Without the switches, both
    // values stay unset.
    const Case cases[] = {
        {{"--headless", "--simulate"}, true, std::nullopt, std::nullopt},
        {{"--guider-server"}, true, kGuiderPortOfSetting, std::nullopt},
        {{"--guider-server=4401"}, true, 4401, std::nullopt},
        {{"--guider-server", "--guider-bind", "0.0.0.0"}, true, kGuiderPortOfSetting, "0.0.0.0"},
        {{"--guider-bind=127.0.0.2"}, true, std::nullopt, "127.0.0.2"},
        {{"--guider-server=0"}, false, std::nullopt, std::nullopt},
        {{"--guider-server=70000"}, false, std::nullopt, std::nullopt},
        {{"--guider-server=port"}, false, std::nullopt, std::nullopt},
        {{"--guider-bind"}, false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        HeadlessOptions options;
        std::string error;
        const bool ok = ParseHeadlessArguments(c.arguments, options, &error);
        // The last argument names the case in any failure message.
        EXPECT_EQ(ok, c.ok) << c.arguments.back() << ": " << error;
        if (ok) {
            EXPECT_EQ(options.guiderPort, c.port) << c.arguments.back();
            EXPECT_EQ(options.guiderBind, c.bind) << c.arguments.back();
        } else {
            // Every refused command line must come with an error text.
            EXPECT_FALSE(error.empty());
        }
    }
    // The usage text must mention "no authentication".
    EXPECT_NE(HeadlessUsage().find("no authentication"), std::string::npos);
}

TEST(GuiderOptions, PerUserSettingIsOffByDefaultAndReadsBack) {
    MemoryProfileStore store;
    const GuiderServerSettings defaults = ReadGuiderServerSettings(store);
    EXPECT_FALSE(defaults.enabled);
    EXPECT_EQ(defaults.port, 4400);
    EXPECT_EQ(defaults.bind, "127.0.0.1");

    ASSERT_TRUE(WriteGuiderServerSettings(store, {true, 4402, "127.0.0.3"}));
    const GuiderServerSettings read = ReadGuiderServerSettings(store);
    EXPECT_TRUE(read.enabled);
    EXPECT_EQ(read.port, 4402);
    EXPECT_EQ(read.bind, "127.0.0.3");

    // A port that is none keeps the default.
    store.Write("GuiderServer", "Port", "99999");
    // Worked example: a stored "99999" is not a valid port, so the read gives 4400 again.
    EXPECT_EQ(ReadGuiderServerSettings(store).port, 4400);
}

}  // namespace
}  // namespace corvale
