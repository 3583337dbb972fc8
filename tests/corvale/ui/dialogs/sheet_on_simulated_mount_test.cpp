// The setup sheet's mount buttons on the program's mount driver, against the simulated mount
// in virtual time.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "corvale/mount/driver_factory.h"
#include "corvale/ui/dialogs/mount_chooser_dialog.h"
#include "corvale/ui/dialogs/scope_mover_sheet_actions.h"
#include "corvale/ui/dialogs/setup_sheet.h"
#include "platform/virtual_scheduler.h"
#include "simulator/sim_mount.h"
#include "tests/common/qt_test_application.h"
#include "tests/corvale/mount/mount_fakes.h"
#include "tests/corvale/setup/setup_fixture.h"

namespace corvale::dialogs {
namespace {

class SheetOnSimulatedMount : public corvale::test::SetupFixture {
protected:
    // The simulated mount starts at 5 h right ascension and 20° declination, and the test later
    // expects the reopened sheet's Declination field to read "20.000", so the two values must
    // change together.
    static sim::SimMountOptions Options() {
        sim::SimMountOptions options;
        options.raHours = 5;
        options.decDeg = 20;
        return options;
    }

    TelescopeDriverFactory Factory() {
        DriverBackends backends;
        backends.clock = &mountClock;
        backends.simulator = &simMount;
        // Any wait the simulator driver asks for goes to scheduler.Sleep on the same virtual clock
        // the mount and mover use, not to real time.
        backends.simulatorWait = [this](std::uint32_t ms) { scheduler.Sleep(ms); };
        return MakeTelescopeDriverFactory(backends);
    }

    static ChooserSources SimulatorOnly() {
        ChooserSources sources;
        sources.discoverAlpaca = false;
        sources.simulator = true;
        return sources;
    }

    std::unique_ptr<SetupSheet> OpenSheet() {
        auto sheet = std::make_unique<SetupSheet>(model, actions, prompt, log, workingDirectory);
        sheet->show();
        return sheet;
    }

    // Members are built in declaration order: the mover's context calls Factory(), which takes the
    // addresses of mountClock and simMount, and simMount needs mountClock, so these must stay
    // declared above mover and actions.
    VirtualClock mountClock{VirtualClock::Start{1000, 1710892800000, 0}};
    VirtualScheduler scheduler{mountClock};
    corvale::test::RecordingLog mountLog;
    corvale::test::RecordingBroadcast broadcast;
    sim::SimMount simMount{mountClock, Options()};
    ScopeMover mover{
        ScopeMoverContext{mountClock, scheduler, prompt, mountLog, Factory(), nullptr, &broadcast}};
    // pierSides collects each bool the actions pass to the pier-side callback.
    std::vector<bool> pierSides;
    // The callback returning 42 supplies the sheet's "N Hot Pixels Found" value, which the test
    // reads back as the text "42".
    ScopeMoverSheetActions actions{mover,
                                   model,
                                   SimulatorOnly(),
                                   [this](bool west) { pierSides.push_back(west); },
                                   [] { return 42; },
                                   nullptr};
};

TEST_F(SheetOnSimulatedMount, ChooseConnectJogAndDisconnect) {
    auto sheet = OpenSheet();
    EXPECT_EQ(sheet->findChild<QLineEdit*>("N Hot Pixels Found")->text(), "42");
    // The chooser opens as a modal dialog inside the button's click, so its handling is queued
    // first with a zero-delay timer; that timer fires inside the modal dialog's own event loop,
    // where activeModalWidget is the chooser.
    QTimer::singleShot(0, [] {
        auto* chooser = qobject_cast<MountChooserDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(chooser, nullptr);
        ASSERT_GE(chooser->List()->count(), 1);
        chooser->List()->setCurrentRow(chooser->List()->count() - 1);  // the simulator
        EXPECT_EQ(chooser->Address(), "sim://");
        chooser->accept();
    });
    sheet->findChild<QPushButton*>("ASCOM Scope Chooser")->click();
    EXPECT_TRUE(sheet->findChild<QCheckBox*>("Connected")->isChecked());
    EXPECT_EQ(model.Data().ASCOMScopeName, "sim://");
    EXPECT_TRUE(model.Data().ConnectToASCOM);
    // Connecting sends exactly one mount-name broadcast.
    EXPECT_EQ(broadcast.names.size(), 1u);  // MOUNTNAME went out
    sheet->reject();

    // A fresh sheet opened after connecting shows the connected mount's declination as read-only
    // text.
    auto again = OpenSheet();
    QLineEdit* declination = again->findChild<QLineEdit*>("Declination");
    EXPECT_TRUE(declination->isReadOnly());
    EXPECT_EQ(declination->text(), "20.000");

    const double before = simMount.Declination().value;
    again->findChild<QPushButton*>("Jog N")->click();
    // The jog takes effect only as scheduled virtual time runs, so the scheduler is run forward
    // before the simulated declination is compared.
    scheduler.RunFor(2000);
    EXPECT_NE(simMount.Declination().value, before);

    // Disconnect clears both the mover's connection and the model's ConnectToASCOM flag, and the
    // sheet's check box follows.
    again->findChild<QPushButton*>("Disconnect")->click();
    EXPECT_FALSE(mover.IsConnected());
    EXPECT_FALSE(model.Data().ConnectToASCOM);
    EXPECT_FALSE(again->findChild<QCheckBox*>("Connected")->isChecked());
}

}  // namespace
}  // namespace corvale::dialogs
