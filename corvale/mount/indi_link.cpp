/*
 * Mirrors INDI properties into plain snapshots shared between libindi's listener thread and the
 * program's thread. libindi calls newProperty, updateProperty, removeProperty and
 * serverDisconnected on its own thread. Each copies or drops entries in properties_ under lock_,
 * raises serial_ and wakes changed_. Readers copy a snapshot out with Find, or wait with WaitFor,
 * whose predicate runs with lock_ held. Comparing a serial taken before a send with later ones
 * tells callers whether the device has answered.
 */
#include "corvale/mount/indi_link.h"

#include <libindi/basedevice.h>
#include <libindi/indipropertynumber.h>
#include <libindi/indipropertyswitch.h>

#include <algorithm>
#include <chrono>

namespace corvale {

// Linear search by element name, where the first match wins and a missing element gives nullopt.
// Switch and Text below work the same way.
std::optional<double> IndiPropertySnapshot::Number(const std::string& name) const {
    for (const auto& [key, value] : numbers) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<bool> IndiPropertySnapshot::Switch(const std::string& name) const {
    for (const auto& [key, value] : switches) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> IndiPropertySnapshot::Text(const std::string& name) const {
    for (const auto& [key, value] : texts) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

IndiLink::IndiLink(std::string host, int port, std::string device) : device_(std::move(device)) {
    setServer(host.c_str(), static_cast<unsigned>(port));
    if (!device_.empty()) {
        watchDevice(device_.c_str());
    }
}

IndiLink::~IndiLink() {
    Close();
}

// An open link returns true at once. The timeout is split into seconds and microseconds, so 2500
// ms becomes 2 s and 500000 µs.
bool IndiLink::Open(int timeoutMs) {
    if (isServerConnected()) {
        return true;
    }
    setConnectionTimeout(static_cast<std::uint32_t>(timeoutMs / 1000),
                         static_cast<std::uint32_t>(timeoutMs % 1000) * 1000);
    if (!connectServer()) {
        return false;
    }
    // With a watched device, BLOB mode is set to never for it; only number, switch and text values
    // are stored.
    if (!device_.empty()) {
        setBLOBMode(B_NEVER, device_.c_str());
    }
    return true;
}

void IndiLink::Close() {
    if (isServerConnected()) {
        disconnectServer();
    }
}

void IndiLink::Store(const INDI::Property& property) {
    if (!property.isValid() || property.getDeviceName() == nullptr ||
        property.getName() == nullptr) {
        return;
    }
    const std::string device = property.getDeviceName();
    if (!device_.empty() && device != device_) {
        return;
    }
    // The snapshot is filled before lock_ is taken, so only the map update holds readers up.
    IndiPropertySnapshot snapshot;
    snapshot.type = property.getType();
    snapshot.state = property.getState();
    snapshot.permission = property.getPermission();
    switch (snapshot.type) {
        case INDI_NUMBER:
            for (const auto& element : *property.getNumber()) {
                snapshot.numbers.emplace_back(element.getName(), element.getValue());
            }
            break;
        case INDI_SWITCH:
            for (const auto& element : *property.getSwitch()) {
                snapshot.switches.emplace_back(element.getName(), element.getState() == ISS_ON);
            }
            break;
        case INDI_TEXT:
            for (const auto& element : *property.getText()) {
                snapshot.texts.emplace_back(element.getName(),
                                            element.getText() ? element.getText() : "");
            }
            break;
        default:
            break;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // operator[] inserts a default slot for a new property, and its zero marks carry forward
    // below.
    IndiPropertySnapshot& slot = properties_[{device, property.getName()}];
    snapshot.serial = ++serial_;
    // The Busy and Alert marks carry over from the previous snapshot unless this update is in that
    // state. A slot with lastBusySerial 5 updated to Ok at serial 9 keeps 5, while a Busy update
    // at 9 sets 9.
    snapshot.lastBusySerial = snapshot.state == IPS_BUSY ? snapshot.serial : slot.lastBusySerial;
    snapshot.lastAlertSerial = snapshot.state == IPS_ALERT ? snapshot.serial : slot.lastAlertSerial;
    slot = std::move(snapshot);
    changed_.notify_all();
}

void IndiLink::newProperty(INDI::Property property) {
    Store(property);
}

void IndiLink::updateProperty(INDI::Property property) {
    Store(property);
}

void IndiLink::removeProperty(INDI::Property property) {
    if (property.getDeviceName() == nullptr || property.getName() == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    // Removal also raises serial_ and notifies, so waiters see FindLocked return null.
    properties_.erase({property.getDeviceName(), property.getName()});
    ++serial_;
    changed_.notify_all();
}

void IndiLink::serverDisconnected(int) {
    std::lock_guard<std::mutex> guard(lock_);
    properties_.clear();
    ++serial_;
    changed_.notify_all();
}

void IndiLink::newUniversalMessage(std::string) {}

std::optional<IndiPropertySnapshot> IndiLink::Find(const std::string& device,
                                                   const std::string& name) const {
    std::lock_guard<std::mutex> guard(lock_);
    const IndiPropertySnapshot* found = FindLocked(device, name);
    return found ? std::optional<IndiPropertySnapshot>(*found) : std::nullopt;
}

const IndiPropertySnapshot* IndiLink::FindLocked(const std::string& device,
                                                 const std::string& name) const {
    const auto it = properties_.find({device, name});
    return it == properties_.end() ? nullptr : &it->second;
}

std::size_t IndiLink::CountLocked(const std::string& name) const {
    std::size_t count = 0;
    for (const auto& [key, snapshot] : properties_) {
        // Keys are unique (device, name) pairs, so each match is one device having the property.
        // The caller must hold lock_.
        count += key.second == name ? 1 : 0;
    }
    return count;
}

// std::map orders keys by device first, so each device's properties are adjacent. Comparing with
// the last name pushed is then enough to list each device once, in sorted order.
std::vector<std::string> IndiLink::Devices() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> devices;
    for (const auto& [key, snapshot] : properties_) {
        if (devices.empty() || devices.back() != key.first) {
            devices.push_back(key.first);
        }
    }
    return devices;
}

std::uint64_t IndiLink::Serial() const {
    std::lock_guard<std::mutex> guard(lock_);
    return serial_;
}

bool IndiLink::WaitFor(const std::function<bool()>& done, int timeoutMs) {
    std::unique_lock<std::mutex> guard(lock_);
    // Negative timeouts become zero, which checks done once. The result is done's value when the
    // wait ends. Calling Find inside done would lock lock_ again on the same thread, so predicates
    // use FindLocked and CountLocked.
    return changed_.wait_for(guard, std::chrono::milliseconds(std::max(0, timeoutMs)), done);
}

void IndiLink::SendNumbers(const std::string& device, const std::string& name,
                           const std::vector<std::pair<std::string, double>>& values) {
    // One element per given pair, in the given order and named as given.
    INDI::PropertyNumber property(values.size());
    property.setDeviceName(device.c_str());
    property.setName(name.c_str());
    for (std::size_t i = 0; i < values.size(); ++i) {
        property[i].setName(values[i].first.c_str());
        property[i].setValue(values[i].second);
    }
    sendNewNumber(property);
}

void IndiLink::SendSwitches(const std::string& device, const std::string& name,
                            const std::vector<std::pair<std::string, bool>>& values) {
    INDI::PropertySwitch property(values.size());
    property.setDeviceName(device.c_str());
    property.setName(name.c_str());
    for (std::size_t i = 0; i < values.size(); ++i) {
        property[i].setName(values[i].first.c_str());
        property[i].setState(values[i].second ? ISS_ON : ISS_OFF);
    }
    sendNewSwitch(property);
}

}  // namespace corvale
