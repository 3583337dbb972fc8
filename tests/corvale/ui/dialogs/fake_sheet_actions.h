#pragma once

#include <optional>
#include <string>
#include <vector>

#include "corvale/ui/dialogs/setup_sheet_actions.h"

namespace corvale::dialogs::test {

// Sheet actions that record what the buttons asked for.
class FakeSheetActions final : public SetupSheetActions {
public:
    std::vector<DriverChoice> FindDrivers() override { return drivers; }
    std::optional<std::string> ConnectMount(const std::string& address) override {
        connectedTo = address;
        connected = connectSucceeds;
        return connectSucceeds ? std::optional<std::string>(address) : std::nullopt;
    }
    void DisconnectMount() override { connected = false; }
    bool MountConnected() override { return connected; }
    bool MountCannotReportPosition() override { return pulseGuideOnly; }
    std::optional<double> MountDeclination() override { return declination; }
    std::optional<bool> MountWestPierSide() override { return westPierSide; }
    void PierSideChanged(bool west) override { pierSides.push_back(west); }
    void Jog(JogDirection direction) override { jogs.push_back(direction); }
    int HotPixelCount() override { return hotPixels; }
    // The offered start folder is ignored; the preset folder, or nullopt for a cancelled choice,
    // is returned.
    std::optional<std::string> ChooseFolder(const std::string&) override { return folder; }

    std::vector<DriverChoice> drivers;
    bool connectSucceeds = true;
    bool connected = false;
    bool pulseGuideOnly = false;
    std::optional<double> declination;
    std::optional<bool> westPierSide;
    int hotPixels = 0;
    std::optional<std::string> folder;

    std::string connectedTo;
    std::vector<bool> pierSides;
    std::vector<JogDirection> jogs;
};

}  // namespace corvale::dialogs::test
