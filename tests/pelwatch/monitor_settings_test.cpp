/*
 * MonitorSettingsStore reads the Wendimar settings from an INI file under the "Wendimar" group.
 * Missing or unfit values read as the defaults (port 1277, max FWHM 8). WriteChanged writes only
 * the keys that differ from what Read returned. Max FWHM is stored as a 4-byte array. Each test
 * uses its own file in a temp folder, and the helpers open it directly to plant or inspect values.
 * CommandAlarm runs a program with its arguments, without a shell.
 */
#include "pelwatch/monitor_settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <chrono>
#include <thread>

#include "pelwatch/command_alarm.h"
#include "tests/common/qt_test_application.h"
#include "tests/platform/temp_folder.h"

namespace corvale::pelwatch {
namespace {

class MonitorSettingsTest : public ::testing::Test {
protected:
    QString Path() const { return QString::fromStdString(folder / "Wendimar.conf"); }

    // Put and Get open their own QSettings on the same file, so they see and change values apart
    // from the store under test.
    void Put(const QString& key, const QVariant& value) {
        QSettings store(Path(), QSettings::IniFormat);
        store.setValue("Wendimar/" + key, value);
    }

    QVariant Get(const QString& key) const {
        QSettings store(Path(), QSettings::IniFormat);
        return store.value("Wendimar/" + key);
    }

    test::TempFolder folder;
};

TEST_F(MonitorSettingsTest, MissingStoreGivesDefaultsAndWritesNothingUnchanged) {
    MonitorSettingsStore store(Path());
    const MonitorSettings settings = store.Read();
    EXPECT_EQ(settings.port, 1277);
    EXPECT_EQ(settings.maxFwhm, 8.0f);
    EXPECT_FALSE(settings.nightVision);
    // Writing back unchanged defaults succeeds and creates no file.
    ASSERT_TRUE(store.WriteChanged(settings));
    EXPECT_FALSE(QFile::exists(Path()));
}

TEST_F(MonitorSettingsTest, ChangedValuesSurviveARestart) {
    MonitorSettingsStore store(Path());
    MonitorSettings settings = store.Read();
    settings.port = 4321;
    settings.maxFwhm = 12.5f;
    settings.nightVision = true;
    ASSERT_TRUE(store.WriteChanged(settings));
    EXPECT_EQ(Get("MaxFWHM").toByteArray().size(), 4);

    MonitorSettingsStore again(Path());
    EXPECT_EQ(again.Read(), settings);
}

TEST_F(MonitorSettingsTest, OnlyTheChangedKeyIsWritten) {
    Put("Port", 2000);
    MonitorSettingsStore store(Path());
    MonitorSettings settings = store.Read();
    settings.maxFwhm = 6.0f;
    // Someone else changed the port meanwhile: an unchanged port is not written back over it.
    Put("Port", 3000);
    ASSERT_TRUE(store.WriteChanged(settings));
    EXPECT_EQ(Get("Port").toInt(), 3000);
    EXPECT_EQ(DecodeMaxFwhm(Get("MaxFWHM").toByteArray()), 6.0f);
}

TEST_F(MonitorSettingsTest, UnfitStoredValuesReadAsDefaults) {
    struct Case {
        QVariant port;
        QVariant maxFwhm;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Ports: 0, above 65535, text, negative and missing. Max FWHM: 2 or 8 bytes instead of 4, a
    // negative value, NaN and text. Each case must read as the defaults.
    const Case cases[] = {
        {QVariant(0), QVariant(QByteArray("\x00\x00", 2))},
        {QVariant(70000), QVariant(QByteArray(8, '\x01'))},
        {QVariant(QStringLiteral("port")), QVariant(EncodeMaxFwhm(-1.0f))},
        {QVariant(-5), QVariant(EncodeMaxFwhm(nan))},
        {QVariant(), QVariant(QStringLiteral("8.5"))},  // text, not 4 bytes
    };
    for (const Case& c : cases) {
        Put("Port", c.port);
        Put("MaxFWHM", c.maxFwhm);
        MonitorSettingsStore store(Path());
        const MonitorSettings settings = store.Read();
        EXPECT_EQ(settings.port, 1277) << c.port.toString().toStdString();
        EXPECT_EQ(settings.maxFwhm, 8.0f);
    }
    EXPECT_EQ(DecodeMaxFwhm(EncodeMaxFwhm(3.25f)), 3.25f);
    EXPECT_EQ(EncodeMaxFwhm(8.0f), QByteArray("\x00\x00\x00\x41", 4));
}

TEST(CommandAlarm, RunsTheProgramWithItsWordsAndNoShell) {
    test::TempFolder folder;
    const std::string marker = folder / "alarm;ran";
    // Through a shell the ';' would split the name and create "alarm" instead.
    const CommandAlarm alarm({"touch", marker});
    ASSERT_TRUE(alarm.Run());
    // The program may finish after Run returns, so the test polls for its file for up to 600 × 50
    // ms = 30 s.
    for (int i = 0; i < 600 && !QFile::exists(QString::fromStdString(marker)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(QFile::exists(QString::fromStdString(marker)));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder / "alarm")));

    // An empty command and a program that does not exist both make Run return false.
    EXPECT_FALSE(CommandAlarm({}).Run());
    EXPECT_FALSE(CommandAlarm({folder / "no-such-program"}).Run());
}

}  // namespace
}  // namespace corvale::pelwatch
