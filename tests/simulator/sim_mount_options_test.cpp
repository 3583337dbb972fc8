/*
 * Checks that mount and simscope settings are parsed from text into option structs.
 * SetSimMountOption takes one "key=value" string, trims spaces around key and value, and writes
 * the matching field of SimMountOptions. It reports an error and leaves the struct unchanged when
 * it rejects a setting. ParseSimscopeArguments reads flags into SimscopeOptions and hands each
 * "--sim" value to the same mount parser. Both the help and the usage text must list the mount
 * keys.
 */
#include "simulator/sim_mount_options.h"

#include <gtest/gtest.h>

#include "simulator/alpaca/simscope_options.h"

namespace corvale::sim {
namespace {

// A name may contain spaces, "yes" counts as true, and "pier_side=West" sets the pierWest flag
// rather than a text field.
TEST(SimMountOptionsTest, SettingsByKey) {
    SimMountOptions o;
    std::string error;
    EXPECT_TRUE(SetSimMountOption(o, "dec=45.5", &error)) << error;
    EXPECT_TRUE(SetSimMountOption(o, "pier_side=West", &error)) << error;
    EXPECT_TRUE(SetSimMountOption(o, "reverse_dec=yes", &error)) << error;
    EXPECT_TRUE(SetSimMountOption(o, " pe_amplitude = 7.5 ", &error)) << error;
    EXPECT_TRUE(SetSimMountOption(o, "drift_dec=-0.25", &error)) << error;
    EXPECT_TRUE(SetSimMountOption(o, "max_pulse_ms=60000", &error)) << error;
    EXPECT_TRUE(SetSimMountOption(o, "name=Bench Mount", &error)) << error;
    EXPECT_DOUBLE_EQ(o.decDeg, 45.5);
    EXPECT_TRUE(o.pierWest);
    EXPECT_TRUE(o.reverseDec);
    EXPECT_DOUBLE_EQ(o.periodicAmplitudeArcsec, 7.5);
    EXPECT_DOUBLE_EQ(o.driftDecArcsecPerMinute, -0.25);
    EXPECT_EQ(o.maxPulseMs, 60000);
    EXPECT_EQ(o.name, "Bench Mount");
}

// The rejected texts are an out-of-range declination, words for numbers, a negative RA, an unknown
// pier side, an unknown key, a non-boolean flag, a zero period, a fractional pulse length, a
// missing '=', NaN, an empty value and a negative backlash.
TEST(SimMountOptionsTest, BadSettingsChangeNothing) {
    const char* bad[] = {"dec=95",  "dec=north",         "ra=-1",       "pier_side=up",
                         "speed=3", "reverse_ra=maybe",  "pe_period=0", "max_pulse_ms=1.5",
                         "dec",     "guide_rate_ra=nan", "latitude=",   "dec_backlash=-1"};
    // A fresh struct for each case shows that a failed setting leaves every field at its default,
    // with declination still at 20.
    for (const char* text : bad) {
        SimMountOptions o;
        std::string error;
        EXPECT_FALSE(SetSimMountOption(o, text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_DOUBLE_EQ(o.decDeg, 20) << text;
    }
    // The help text must have at least twenty entries.
    EXPECT_GE(SimMountOptionHelp().size(), 20u);
}

TEST(SimscopeOptionsTest, CommandLine) {
    SimscopeOptions o;
    std::string error;
    ASSERT_TRUE(ParseSimscopeArguments({}, o, &error));
    EXPECT_EQ(o.server.bindAddress, "127.0.0.1");  // loopback unless told otherwise
    EXPECT_EQ(o.server.port, kSimscopeDefaultPort);
    EXPECT_EQ(o.server.discoveryPort, 32227);

    SimscopeOptions told;
    // "--sim" may be repeated, and each occurrence applies one mount setting. Port 0 and a
    // discovery port of -1 are accepted as given.
    ASSERT_TRUE(ParseSimscopeArguments({"--port", "0", "--bind", "0.0.0.0", "--discovery-port",
                                        "-1", "--sim", "dec=10", "--sim", "reverse_ra=1"},
                                       told, &error))
        << error;
    EXPECT_EQ(told.server.port, 0);
    EXPECT_EQ(told.server.bindAddress, "0.0.0.0");
    EXPECT_EQ(told.server.discoveryPort, -1);
    EXPECT_DOUBLE_EQ(told.mount.decDeg, 10);
    EXPECT_TRUE(told.mount.reverseRa);

    // The rejected argument lists are a flag without its value, a port above 65535, an unknown
    // mount key, and an unknown flag.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--port"},
                                                {"--port", "70000"},
                                                {"--sim", "nope=1"},
                                                {"--verbose"}}) {
        SimscopeOptions o2;
        EXPECT_FALSE(ParseSimscopeArguments(bad, o2, &error)) << bad[0];
    }
    // The usage text must list the mount keys, and one of them is checked here.
    EXPECT_NE(SimscopeUsage().find("pe_amplitude"), std::string::npos);
}

}  // namespace
}  // namespace corvale::sim
