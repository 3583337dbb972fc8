#pragma once

#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>

#include "common/strip_chart.h"
#include "pelwatch/monitor_session.h"
#include "pelwatch/monitor_settings.h"
#include "pelwatch/star_box_widget.h"

class QCheckBox;
class QPushButton;
class QRadioButton;

namespace corvale::pelwatch {

// The monitor's window "Wendimar": three strip charts and the star box in a 2 x 2 grid, the
// controls below. Everything it shows comes from the session, ticked every 200 ms.
class MonitorWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTickMilliseconds = 200;

    // `soundAlarm` plays the alarm once. Without `runTimer` the caller drives Tick().
    MonitorWindow(MonitorSession& session, const MonitorSettings& settings,
                  std::function<void()> soundAlarm, bool runTimer = true,
                  QWidget* parent = nullptr);

    // One 200 ms step: take the datagrams, advance the charts, sound the alarm.
    void Tick();

    // What the options dialog does after it closes: listen on `port` (an unusable port keeps
    // the old one) and set the FWHM chart's top. False when the port failed.
    bool ApplyOptions(int port, float maxFwhm);
    void SetSamplePeriod(int seconds);
    void SetNightVision(bool on);

    const MonitorSettings& Settings() const { return settings_; }
    StripChart& FwhmChart() { return *fwhmChart_; }
    StripChart& ErrorChart() { return *errorChart_; }
    StripChart& IntensityChart() { return *intensityChart_; }
    StarBoxWidget& StarBox() { return *starBox_; }
    QCheckBox& AlarmBox() { return *alarm_; }

private:
    void BuildCharts();
    void ApplyChartColours();
    void OpenOptions();
    void OpenHelp();

    MonitorSession& session_;
    MonitorSettings settings_;
    std::function<void()> soundAlarm_;
    QTimer timer_;
    StripChart* fwhmChart_;
    StripChart* errorChart_;
    StripChart* intensityChart_;
    StarBoxWidget* starBox_;
    QCheckBox* alarm_;
    QCheckBox* nightVision_;
    std::array<QRadioButton*, 3> periods_{};
};

}  // namespace corvale::pelwatch
