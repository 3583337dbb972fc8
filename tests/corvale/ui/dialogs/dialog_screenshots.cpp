// Writes a PNG of each dialog into the folder named on the command line, for looking at them:
//   dialog_screenshots OUTDIR   (any Qt platform; under Xvfb the window manager's frame is absent)
#include <QApplication>
#include <QDir>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <string>

#include "corvale/setup/debug_log.h"
#include "corvale/setup/setup_model.h"
#include "corvale/ui/dialogs/about_dialog.h"
#include "corvale/ui/dialogs/flexure_dialog.h"
#include "corvale/ui/dialogs/focus_dialog.h"
#include "corvale/ui/dialogs/log_text_dialog.h"
#include "corvale/ui/dialogs/mount_chooser_dialog.h"
#include "corvale/ui/dialogs/setup_sheet.h"
#include "platform/recording_prompt.h"
#include "platform/virtual_clock.h"
#include "platform/working_directory.h"

namespace {

using namespace corvale;
using namespace corvale::dialogs;

// Widths swing between 2 and 6 pixels and brightness between 80 and 160 from one Read to the next,
// so the chart has moving traces to show.
class WavyStar final : public FocusStarSource {
public:
    FocusReading Read() override {
        ++n_;
        return {4.0 + 2.0 * std::sin(n_ / 6.0), 120.0 + 40.0 * std::cos(n_ / 9.0)};
    }

private:
    int n_ = 0;
};

// Inert hooks: nothing happens on guiding or log calls and the clock stays at 0.
class Hooks final : public FlexureWindowHooks {
public:
    void StopGuiding() override {}
    bool StartFlexureLog() override { return false; }
    void StopFlexureLog() override {}
    double NowSeconds() override { return 0; }
};

// Shows and resizes the widget and lets pending events run so the layout is done before grab; a
// failed write is only reported and does not change the exit code.
void Save(QWidget& widget, const QString& folder, const char* name) {
    widget.show();
    widget.adjustSize();
    QApplication::processEvents();
    const QString path = folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
    }
    widget.hide();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // QApplication takes argc by reference and removes the Qt options it recognises, so this check
    // sees only the remaining arguments.
    if (argc < 2) {
        std::fprintf(stderr, "usage: dialog_screenshots OUTDIR\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    // The debug log and the setup's output folder both go inside OUTDIR.
    const std::string userFolder = (folder + QStringLiteral("/Documents/Corvale")).toStdString();
    QDir().mkpath(QString::fromStdString(userFolder));

    VirtualClock clock;
    DebugLog log(DebugLog::PathIn(userFolder), clock);
    RecordingPrompt prompt;
    VirtualWorkingDirectory workingDirectory(folder.toStdString());
    SetupModel model(log, prompt, workingDirectory, userFolder);
    model.Data().OutputDir = userFolder;
    model.Calculate();
    NoSetupSheetActions actions;

    SetupSheet sheet(model, actions, prompt, log, workingDirectory);
    Save(sheet, folder, "setup_scope");
    // The same sheet is saved again showing its second tab.
    sheet.Pages()->setCurrentIndex(1);
    Save(sheet, folder, "setup_extra");

    // Two driver entries with the simulated one preselected.
    MountChooserDialog chooser(
        {{"sim://", "Simulated mount (sim://)"},
         {"alpaca://127.0.0.1:11111/telescope/0", "Alpaca Telescope Simulator at 127.0.0.1:11111"}},
        "sim://", prompt);
    Save(chooser, folder, "mount_chooser");

    WavyStar star;
    FocusDialog focus(star, 0.5);
    // Shown before ticking, then 120 ticks fill the chart with history before the picture is
    // taken.
    focus.show();
    for (int i = 0; i < 120; ++i) {
        focus.Tick();
    }
    Save(focus, folder, "focus");

    Calibration calibration;
    Hooks hooks;
    // Without a position block the calibrate and zero buttons appear disabled.
    FlexureDialog flexure(nullptr, calibration, model, hooks, prompt);
    Save(flexure, folder, "flexure");
    // The string_view's data and size are converted as Latin-1 because it is not null-terminated.
    FlexCalDialog flexCal(
        QString::fromLatin1(kMoveEastWestText.data(), static_cast<int>(kMoveEastWestText.size())));
    Save(flexCal, folder, "flexure_calibration");

    LogTextDialog comment(QStringLiteral("Enter text to add to log"));
    Save(comment, folder, "log_comment");
    AboutDialog about;
    Save(about, folder, "about");
    // Returns 0 even when some pictures could not be written.
    return 0;
}
