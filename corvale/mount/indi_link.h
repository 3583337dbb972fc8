#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <libindi/baseclient.h>

namespace corvale {

// The last known content of one INDI property, copied out of libindi's listener thread.
struct IndiPropertySnapshot {
    INDI_PROPERTY_TYPE type = INDI_UNKNOWN;
    IPState state = IPS_IDLE;
    IPerm permission = IP_RO;
    std::vector<std::pair<std::string, double>> numbers;
    std::vector<std::pair<std::string, bool>> switches;
    std::vector<std::pair<std::string, std::string>> texts;
    std::uint64_t serial = 0;           // of the latest definition or update
    std::uint64_t lastBusySerial = 0;   // of the latest one in state Busy
    std::uint64_t lastAlertSerial = 0;  // of the latest one in state Alert

    std::optional<double> Number(const std::string& name) const;
    std::optional<bool> Switch(const std::string& name) const;
    std::optional<std::string> Text(const std::string& name) const;
};

// A libindi client connection that mirrors the properties of the watched device (or of every
// device) into snapshots, so that the program's thread reads them under a lock of its own
// while libindi's thread keeps them current. Waits are in real time and always bounded.
class IndiLink final : public INDI::BaseClient {
public:
    // `device` empty: mirror every device of the server.
    IndiLink(std::string host, int port, std::string device);
    ~IndiLink() override;

    // Connects to the server; false when it cannot be reached within `timeoutMs`.
    bool Open(int timeoutMs);
    void Close();
    bool IsOpen() const { return isServerConnected(); }

    std::optional<IndiPropertySnapshot> Find(const std::string& device,
                                             const std::string& name) const;
    std::vector<std::string> Devices() const;
    std::uint64_t Serial() const;

    // Waits until `done` holds (checked under the lock, on every change) or `timeoutMs` pass.
    bool WaitFor(const std::function<bool()>& done, int timeoutMs);

    // Sends a new value for a number or switch vector, with the given elements.
    void SendNumbers(const std::string& device, const std::string& name,
                     const std::vector<std::pair<std::string, double>>& values);
    void SendSwitches(const std::string& device, const std::string& name,
                      const std::vector<std::pair<std::string, bool>>& values);

    // The property as seen while the lock is held (for WaitFor predicates).
    const IndiPropertySnapshot* FindLocked(const std::string& device,
                                           const std::string& name) const;
    // How many devices have a property of this name, with the lock held.
    std::size_t CountLocked(const std::string& name) const;

protected:
    void newProperty(INDI::Property property) override;
    void updateProperty(INDI::Property property) override;
    void removeProperty(INDI::Property property) override;
    void serverDisconnected(int exitCode) override;
    void newUniversalMessage(std::string message) override;

private:
    void Store(const INDI::Property& property);

    std::string device_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::pair<std::string, std::string>, IndiPropertySnapshot> properties_;
    std::uint64_t serial_ = 0;
};

}  // namespace corvale
