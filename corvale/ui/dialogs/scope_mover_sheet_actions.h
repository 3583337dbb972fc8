#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "corvale/mount/scope_mover.h"
#include "corvale/setup/setup_model.h"
#include "corvale/ui/dialogs/setup_sheet_actions.h"

namespace corvale::dialogs {

// The setup sheet's buttons on the program's mount driver: the chooser lists what the sources
// offer, connecting tests the telescope and announces it, jogs are one-second moves, and the
// folder chooser is the system's. The window supplies what follows a pier-side change (the
// calibration) and the engine's hot-pixel count.
class ScopeMoverSheetActions final : public SetupSheetActions {
public:
    ScopeMoverSheetActions(ScopeMover& mover, SetupModel& setup, ChooserSources sources,
                           std::function<void(bool west)> pierSideChanged,
                           std::function<int()> hotPixelCount, QWidget* parent);

    std::vector<DriverChoice> FindDrivers() override;
    std::optional<std::string> ConnectMount(const std::string& address) override;
    void DisconnectMount() override;
    bool MountConnected() override;
    bool MountCannotReportPosition() override;
    std::optional<double> MountDeclination() override;
    std::optional<bool> MountWestPierSide() override;
    void PierSideChanged(bool west) override;
    void Jog(JogDirection direction) override;
    int HotPixelCount() override;
    std::optional<std::string> ChooseFolder(const std::string& current) override;

private:
    ScopeMover& mover_;
    SetupModel& setup_;
    ChooserSources sources_;
    std::function<void(bool)> pierSideChanged_;
    std::function<int()> hotPixelCount_;
    QPointer<QWidget> parent_;
};

}  // namespace corvale::dialogs
