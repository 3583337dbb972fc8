#pragma once

#include <optional>
#include <string>
#include <vector>

#include "corvale/mount/telescope_chooser.h"

namespace corvale::dialogs {

enum class JogDirection { kNorth, kEast, kWest, kSouth };

// What the setup sheet's buttons do outside the setup itself: the mount, the engine's hot
// pixels and the folder chooser. They act at once, whether the sheet then closes with OK or
// Cancel.
class SetupSheetActions {
public:
    virtual ~SetupSheetActions() = default;

    // The drivers the chooser offers (Alpaca discovery, configured INDI servers, simulator).
    virtual std::vector<DriverChoice> FindDrivers() = 0;
    // Connects the telescope at `address` (and announces it); the address as the driver names
    // it, or nullopt when that failed, after the connection has said why.
    virtual std::optional<std::string> ConnectMount(const std::string& address) = 0;
    virtual void DisconnectMount() = 0;
    virtual bool MountConnected() = 0;
    // A pulse-guide-only telescope that cannot report its position.
    virtual bool MountCannotReportPosition() = 0;
    // The telescope's declination; nullopt when it cannot be read.
    virtual std::optional<double> MountDeclination() = 0;
    // The side of the pier the driver reports; nullopt without one.
    virtual std::optional<bool> MountWestPierSide() = 0;
    // The pier side changed: the calibration follows it (and the rotator angle).
    virtual void PierSideChanged(bool west) = 0;
    // Moves the mount for one second.
    virtual void Jog(JogDirection direction) = 0;
    virtual int HotPixelCount() = 0;
    // The system folder chooser; nullopt when nothing was chosen.
    virtual std::optional<std::string> ChooseFolder(const std::string& current) = 0;
};

// Actions for a sheet without mount or engine: nothing is found, connected or counted.
class NoSetupSheetActions : public SetupSheetActions {
public:
    std::vector<DriverChoice> FindDrivers() override { return {}; }
    std::optional<std::string> ConnectMount(const std::string&) override { return std::nullopt; }
    void DisconnectMount() override {}
    bool MountConnected() override { return false; }
    bool MountCannotReportPosition() override { return false; }
    std::optional<double> MountDeclination() override { return std::nullopt; }
    std::optional<bool> MountWestPierSide() override { return std::nullopt; }
    void PierSideChanged(bool) override {}
    void Jog(JogDirection) override {}
    int HotPixelCount() override { return 0; }
    std::optional<std::string> ChooseFolder(const std::string&) override { return std::nullopt; }
};

}  // namespace corvale::dialogs
