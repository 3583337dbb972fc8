#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;

namespace corvale {
class GuidingAssistant;
}

namespace corvale::dialogs {

// "Guiding Assistant": how long to watch, whether to test the Dec backlash, the progress, the
// table of what was measured and recommended, and Apply. The assistant runs on the session's
// timers; the box only starts it and shows it. Closing the box cancels a run.
class AssistantDialog : public QDialog {
    Q_OBJECT

public:
    AssistantDialog(GuidingAssistant& assistant, QWidget* parent = nullptr);
    ~AssistantDialog() override;

    void Start();

protected:
    void done(int result) override;

private:
    void Refresh();
    void ShowResult();

    GuidingAssistant& assistant_;
    QSpinBox* seconds_ = nullptr;
    QCheckBox* backlash_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* apply_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QPlainTextEdit* table_ = nullptr;
    QTimer* poll_ = nullptr;
};

}  // namespace corvale::dialogs
