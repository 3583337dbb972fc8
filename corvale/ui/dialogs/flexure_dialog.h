#pragma once

#include <QDialog>
#include <functional>

#include "corvale/guiding/calibration.h"
#include "corvale/setup/setup_model.h"
#include "corvale/telemetry/flexure_source.h"
#include "corvale/telemetry/shared_position_block.h"
#include "corvale/ui/dialogs/flexure_calibration.h"
#include "corvale/ui/dialogs/flexure_tracker.h"
#include "platform/prompt.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvale::dialogs {

// What the flexure dialog asks of the window.
class FlexureWindowHooks {
public:
    virtual ~FlexureWindowHooks() = default;
    // Stops guiding and a running mount calibration.
    virtual void StopGuiding() = 0;
    // "Log Flexure": false when the log cannot be created.
    virtual bool StartFlexureLog() = 0;
    virtual void StopFlexureLog() = 0;
    // The millisecond counter, in seconds.
    virtual double NowSeconds() = 0;
};

// "Flexure Calibration": one prompt of the flexure calibration, at the screen's top-left corner.
class FlexCalDialog : public QDialog {
    Q_OBJECT

public:
    FlexCalDialog(const QString& text, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};

// The flexure dialog: this instance's guide star against a second instance's, exchanged
// through the shared position block. Modeless; lives as long as the window. The session
// tick feeds it as the flexure source. "Calibrate" and "ZeroDelta" need both positions: they
// are disabled while the exchange is inactive.
class FlexureDialog : public QDialog, public FlexureSource, private FlexureHost {
    Q_OBJECT

public:
    // `block` may be null (no exchange).
    FlexureDialog(SharedPositionBlock* block, Calibration& calibration, SetupModel& setup,
                  FlexureWindowHooks& hooks, Prompt& prompt, QWidget* parent = nullptr);

    void Update(double t, SharedPositionBlock::Position own,
                SharedPositionBlock::Position other) override;
    FlexureReading Latest() const override { return tracker_.Latest(); }

    const FlexureTracker& Tracker() const { return tracker_; }
    // Enables or disables the buttons that need the exchange (also done on a timer).
    void RefreshExchangeState();
    QPushButton* CalibrateButton() const { return calibrate_; }
    QPushButton* ZeroButton() const { return zero_; }

    // Replaces the prompts and waits (tests run the calibration without a user).
    using AskFunction = std::function<bool(std::string_view)>;
    void SetAskForTest(AskFunction ask) { ask_ = std::move(ask); }
    void SetWaitForTest(std::function<void(int)> wait) { wait_ = std::move(wait); }

    void RunCalibration();
    void RunZeroDelta();
    void RunExchangeStep(const std::function<void()>& step);

private:
    SharedPositionBlock::Position ReadOwn() override;
    SharedPositionBlock::Position ReadOther() override;
    void Wait(int milliseconds) override;
    double Now() override { return hooks_.NowSeconds(); }
    bool Ask(std::string_view text) override;
    void Tell(std::string_view text) override;
    void ShowAveraging(bool shown) override;
    void StopGuiding() override { hooks_.StopGuiding(); }

    LocalGeometry Geometry();
    void ShowValues();
    bool ExchangeActive() const;

    SharedPositionBlock* block_;
    Calibration& calibration_;
    SetupModel& setup_;
    FlexureWindowHooks& hooks_;
    Prompt& prompt_;
    FlexureTracker tracker_;
    bool busy_ = false;
    AskFunction ask_;
    std::function<void(int)> wait_;

    QWidget* positions_ = nullptr;
    QWidget* polar_ = nullptr;
    QPushButton* calibrate_ = nullptr;
    QPushButton* zero_ = nullptr;
    QCheckBox* logFlexure_ = nullptr;
    QLineEdit* fields_[9] = {};
    QDialog* averaging_ = nullptr;
};

}  // namespace corvale::dialogs
