#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "corvale/mount/driver_factory.h"
#include "corvale/mount/scope_mover.h"
#include "platform/recording_prompt.h"
#include "platform/virtual_clock.h"
#include "platform/virtual_scheduler.h"
#include "simulator/sim_mount.h"
#include "tests/corvale/mount/mount_fakes.h"

namespace corvale::test {

// A ScopeMover in virtual time with both an in-process simulated mount (sim://) and a fake
// telescope (fake://) to connect to.
class MoverFixture : public ::testing::Test {
protected:
    // Starts the simulated mount at raHours 5 and decDeg 20 unless a derived fixture passes other
    // options.
    static sim::SimMountOptions SimOptions() {
        sim::SimMountOptions options;
        options.raHours = 5;
        options.decDeg = 20;
        return options;
    }

    // Members are initialised in declaration order, not list order: clock, scheduler, prompt, log,
    // broadcast, simMount, fake, setup and then mover. Factory(), called while building mover,
    // therefore sees fake and simMount already built.
    explicit MoverFixture(sim::SimMountOptions options = SimOptions())
        : clock(VirtualClock::Start{1000, 1710892800000, 0}),
          scheduler(clock),
          simMount(clock, options),
          fake(std::make_shared<FakeTelescopeState>()),
          mover(ScopeMoverContext{clock, scheduler, prompt, log, Factory(), nullptr, &broadcast}) {}

    TelescopeDriverFactory Factory() {
        DriverBackends backends;
        backends.clock = &clock;
        backends.simulator = &simMount;
        // The simulator's waits go through the virtual scheduler's Sleep rather than real time.
        backends.simulatorWait = [this](std::uint32_t ms) { scheduler.Sleep(ms); };
        return FakeFactory(fake, MakeTelescopeDriverFactory(backends));
    }

    // Clears the log and prompt after connecting, so tests see only what their own steps wrote.
    bool Connect(const std::string& address) {
        const bool connected = mover.ConnectFromSetup(setup, address, false);
        log.lines.clear();
        prompt.Clear();
        return connected;
    }

    VirtualClock clock;
    VirtualScheduler scheduler;
    RecordingPrompt prompt;
    RecordingLog log;
    RecordingBroadcast broadcast;
    sim::SimMount simMount;
    std::shared_ptr<FakeTelescopeState> fake;
    SetupData setup;
    ScopeMover mover;
};

}  // namespace corvale::test
