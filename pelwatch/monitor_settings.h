#pragma once

#include <QString>
#include <cstdint>

namespace corvale::pelwatch {

struct MonitorSettings {
    static constexpr int kDefaultPort = 1277;
    static constexpr float kDefaultMaxFwhm = 8.0f;

    int port = kDefaultPort;
    float maxFwhm = kDefaultMaxFwhm;
    bool nightVision = false;

    friend bool operator==(const MonitorSettings&, const MonitorSettings&) = default;
};

// The monitor's settings in the per-user store, section "Wendimar": "Port" as an integer,
// "MaxFWHM" as exactly 4 bytes of a 32-bit float, "NightVision" as a flag. Read once at start,
// written back at exit, each key only when it differs from what was read.
class MonitorSettingsStore {
public:
    // "$XDG_CONFIG_HOME/Wendimar/Wendimar.conf" (default ~/.config).
    static QString DefaultPath();

    explicit MonitorSettingsStore(QString path);

    // Unreadable, missing or unfit values (a port outside 1..65535, a MaxFWHM of another size
    // or not a positive finite number) read as their defaults.
    MonitorSettings Read();
    // Writes the keys that differ from the last Read. False when the store cannot be written.
    bool WriteChanged(const MonitorSettings& settings);

    const QString& Path() const { return path_; }

private:
    QString path_;
    MonitorSettings read_;
};

// The 4 stored bytes of "MaxFWHM" (little-endian IEEE single), and back.
QByteArray EncodeMaxFwhm(float value);
float DecodeMaxFwhm(const QByteArray& bytes);

}  // namespace corvale::pelwatch
