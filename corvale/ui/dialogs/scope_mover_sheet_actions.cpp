/*
 * Carries out the setup sheet's requests on a ScopeMover and on the setup model, both held by
 * reference. Connecting hands the setup data and the address to the mover, then runs a pulse-guide
 * test. Position and pier-side questions go straight to the mover. The pier-side follow-up and the
 * hot-pixel count come from callbacks that may be empty, in which case they do nothing or give 0.
 */
#include "corvale/ui/dialogs/scope_mover_sheet_actions.h"

#include <QApplication>
#include <QFileDialog>
#include <utility>

namespace corvale::dialogs {

ScopeMoverSheetActions::ScopeMoverSheetActions(ScopeMover& mover, SetupModel& setup,
                                               ChooserSources sources,
                                               std::function<void(bool west)> pierSideChanged,
                                               std::function<int()> hotPixelCount, QWidget* parent)
    : mover_(mover),
      setup_(setup),
      sources_(std::move(sources)),
      pierSideChanged_(std::move(pierSideChanged)),
      hotPixelCount_(std::move(hotPixelCount)),
      parent_(parent) {}

std::vector<DriverChoice> ScopeMoverSheetActions::FindDrivers() {
    QApplication::setOverrideCursor(Qt::WaitCursor);  // discovery waits for answers
    std::vector<DriverChoice> drivers = AvailableDrivers(sources_);
    // The override cursor is a stack, so this restore must pair with the set above.
    QApplication::restoreOverrideCursor();
    return drivers;
}

std::optional<std::string> ScopeMoverSheetActions::ConnectMount(const std::string& address) {
    if (!mover_.ConnectFromSetup(setup_.Data(), address, false)) {
        return std::nullopt;
    }
    mover_.TestAsyncPulseGuide();
    // The name returned is whatever the setup data holds once the connection has succeeded.
    return setup_.Data().ASCOMScopeName;
}

void ScopeMoverSheetActions::DisconnectMount() {
    mover_.Disconnect(setup_.Data());
}

bool ScopeMoverSheetActions::MountConnected() {
    return mover_.IsConnected();
}

bool ScopeMoverSheetActions::MountCannotReportPosition() {
    return mover_.PulseGuideOnly;
}

std::optional<double> ScopeMoverSheetActions::MountDeclination() {
    return mover_.Declination();
}

std::optional<bool> ScopeMoverSheetActions::MountWestPierSide() {
    if (!mover_.IsUsable()) {
        return std::nullopt;
    }
    // The session's stored pier side is passed in with the read. An unusable mover gives nullopt,
    // so the sheet keeps its checkbox as it was.
    return mover_.ReadPierSideWest(setup_.Session().WestPierSide);
}

void ScopeMoverSheetActions::PierSideChanged(bool west) {
    if (pierSideChanged_) {
        pierSideChanged_(west);
    }
}

void ScopeMoverSheetActions::Jog(JogDirection direction) {
    // Indexed by the JogDirection value, so this order must follow that enum: North, East, West,
    // South. Each jog is given 1.0, which the sheet labels as one second.
    static constexpr LogicalMove kMoves[] = {LogicalMove::kNorth, LogicalMove::kEast,
                                             LogicalMove::kWest, LogicalMove::kSouth};
    mover_.Jog(kMoves[static_cast<int>(direction)], 1.0);
}

int ScopeMoverSheetActions::HotPixelCount() {
    return hotPixelCount_ ? hotPixelCount_() : 0;
}

std::optional<std::string> ScopeMoverSheetActions::ChooseFolder(const std::string& current) {
    // parent_ is a QPointer, so if the parent widget is destroyed this becomes null and the folder
    // dialog opens without a parent.
    const QString folder = QFileDialog::getExistingDirectory(
        parent_, QStringLiteral("Choose output directory"), QString::fromStdString(current));
    // An empty result means the system dialog was cancelled.
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return folder.toStdString();
}

}  // namespace corvale::dialogs
