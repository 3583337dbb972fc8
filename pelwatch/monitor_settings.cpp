/*
 * Reads the monitor's settings from an INI file through QSettings and writes back only the keys
 * that changed. Read keeps a copy of what it returned in read_, and WriteChanged compares each
 * field with that copy, so Read should come first; before it, read_ holds the defaults. MaxFWHM is
 * stored as four raw little-endian bytes of a float, which EncodeMaxFwhm and DecodeMaxFwhm
 * convert.
 */
#include "pelwatch/monitor_settings.h"

#include <QByteArray>
#include <QSettings>
#include <QStandardPaths>
#include <QtEndian>
#include <cmath>
#include <cstring>

namespace corvale::pelwatch {

namespace {

const QString kSection = QStringLiteral("Wendimar");
const QString kPortKey = QStringLiteral("Wendimar/Port");
const QString kMaxFwhmKey = QStringLiteral("Wendimar/MaxFWHM");
const QString kNightVisionKey = QStringLiteral("Wendimar/NightVision");

}  // namespace

// Copies the float's bit pattern into an integer, then lays it out little-endian, so the stored
// bytes are the same on any host byte order.
QByteArray EncodeMaxFwhm(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray bytes(4, '\0');
    qToLittleEndian(bits, bytes.data());
    return bytes;
}

float DecodeMaxFwhm(const QByteArray& bytes) {
    if (bytes.size() != 4) {
        return MonitorSettings::kDefaultMaxFwhm;
    }
    const std::uint32_t bits = qFromLittleEndian<std::uint32_t>(bytes.constData());
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    // The top of a chart: a zero, negative or endless range draws nothing useful.
    if (!std::isfinite(value) || value <= 0.0f) {
        return MonitorSettings::kDefaultMaxFwhm;
    }
    return value;
}

QString MonitorSettingsStore::DefaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/" +
           kSection + "/" + kSection + ".conf";
}

MonitorSettingsStore::MonitorSettingsStore(QString path) : path_(std::move(path)) {}

MonitorSettings MonitorSettingsStore::Read() {
    QSettings store(path_, QSettings::IniFormat);
    MonitorSettings settings;
    bool ok = false;
    // A missing key or non-numeric text leaves ok false. That value, and any number such as 0 or
    // 70000, keeps the default port.
    const int port = store.value(kPortKey).toInt(&ok);
    if (ok && port >= 1 && port <= 65535) {
        settings.port = port;
    }
    const QVariant maxFwhm = store.value(kMaxFwhmKey);
    // A value stored as any other type, such as plain text, is ignored and the default kept.
    if (maxFwhm.typeId() == QMetaType::QByteArray) {
        settings.maxFwhm = DecodeMaxFwhm(maxFwhm.toByteArray());
    }
    settings.nightVision = store.value(kNightVisionKey, false).toBool();
    read_ = settings;
    return settings;
}

bool MonitorSettingsStore::WriteChanged(const MonitorSettings& settings) {
    // Nothing differs from what was read, so the file is not opened or touched at all.
    if (settings == read_) {
        return true;
    }
    QSettings store(path_, QSettings::IniFormat);
    if (settings.port != read_.port) {
        store.setValue(kPortKey, settings.port);
    }
    if (settings.maxFwhm != read_.maxFwhm) {
        store.setValue(kMaxFwhmKey, EncodeMaxFwhm(settings.maxFwhm));
    }
    if (settings.nightVision != read_.nightVision) {
        store.setValue(kNightVisionKey, settings.nightVision);
    }
    store.sync();
    if (store.status() != QSettings::NoError) {
        return false;
    }
    // read_ moves on only after a successful sync, so a failed write is tried again in full next
    // time.
    read_ = settings;
    return true;
}

}  // namespace corvale::pelwatch
