/*
 * Provides a front end for a GuidingAssistant that the dialog borrows by reference. Start reads
 * the duration and the backlash choice and starts the assistant; while it runs, a 250 ms timer
 * polls Refresh for progress and activity text. The assistant's finished handler calls ShowResult,
 * which stops polling, fills the report table and enables Apply only for a valid recommendation.
 * The destructor clears the handler and done cancels a running assistant, so the assistant must
 * outlive the dialog.
 */
#include "corvale/ui/dialogs/assistant_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "corvale/guiding/guiding_assistant.h"

namespace corvale::dialogs {

namespace {
// The poll interval gives four progress and status updates per second while a run is active.
constexpr int kPollMs = 250;
}

AssistantDialog::AssistantDialog(GuidingAssistant& assistant, QWidget* parent)
    : QDialog(parent), assistant_(assistant) {
    setWindowTitle(QStringLiteral("Guiding Assistant"));
    seconds_ = new QSpinBox(this);
    seconds_->setObjectName(QStringLiteral("assistSeconds"));
    // The watch time runs from 10 s to an hour, with 120 s as the default.
    seconds_->setRange(10, 3600);
    seconds_->setValue(120);
    seconds_->setSuffix(QStringLiteral(" s"));
    backlash_ = new QCheckBox(QStringLiteral("Measure Dec backlash"), this);
    backlash_->setObjectName(QStringLiteral("assistBacklash"));
    start_ = new QPushButton(QStringLiteral("Start"), this);
    start_->setObjectName(QStringLiteral("assistStart"));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Watch the star without guiding for"), this));
    row->addWidget(seconds_);
    row->addWidget(backlash_);
    row->addWidget(start_);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("assistProgress"));
    progress_->setRange(0, 100);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("assistStatus"));
    table_ = new QPlainTextEdit(this);
    table_->setObjectName(QStringLiteral("assistTable"));
    table_->setReadOnly(true);
    table_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // A wrapped row would break the table's columns; the reasons scroll sideways instead.
    table_->setLineWrapMode(QPlainTextEdit::NoWrap);
    table_->setMinimumSize(640, 240);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    apply_ = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::ApplyRole);
    apply_->setObjectName(QStringLiteral("assistApply"));
    // Apply stays disabled until ShowResult finds a valid recommendation.
    apply_->setEnabled(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(apply_, &QPushButton::clicked, this, [this] {
        // Apply is disabled only when ApplyResult succeeds; after a failure the button stays
        // available for another try.
        if (assistant_.ApplyResult()) {
            status_->setText(QStringLiteral("The recommended settings are in force"));
            apply_->setEnabled(false);
        }
    });
    connect(start_, &QPushButton::clicked, this, [this] { Start(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(progress_);
    layout->addWidget(status_);
    layout->addWidget(table_, 1);
    layout->addWidget(buttons);

    poll_ = new QTimer(this);
    connect(poll_, &QTimer::timeout, this, [this] { Refresh(); });
    // The handler captures this, which is why the destructor removes it. Without that, a run
    // finishing after the dialog is deleted would call into a deleted object.
    assistant_.SetFinishedHandler(
        [this](const AssistantMeasurement&, const GuideRecommendation&) { ShowResult(); });
    // If the assistant already holds a result, it is shown at once instead of an empty table.
    if (assistant_.HasResult()) {
        ShowResult();
    }
}

AssistantDialog::~AssistantDialog() {
    assistant_.SetFinishedHandler(nullptr);
}

void AssistantDialog::Start() {
    AssistantOptions options;
    options.seconds = seconds_->value();
    options.measureBacklash = backlash_->isChecked();
    std::string why;
    // When the start is refused, the reason goes to the status line, and the previous table and
    // Apply state are kept.
    if (!assistant_.Start(options, &why)) {
        status_->setText(QString::fromStdString(why));
        return;
    }
    table_->clear();
    apply_->setEnabled(false);
    // Start is enabled again only in ShowResult.
    start_->setEnabled(false);
    poll_->start(kPollMs);
    // Refreshing at once updates the bar and the status without waiting for the first 250 ms tick.
    Refresh();
}

void AssistantDialog::Refresh() {
    // Progress is scaled by 100 to the bar's 0..100 range and truncated, so 0.375 shows as 37.
    progress_->setValue(static_cast<int>(assistant_.Progress() * 100.0));
    // The activity text is set only while the assistant runs, so a later poll does not overwrite
    // the final status from ShowResult.
    if (assistant_.Running()) {
        status_->setText(QString::fromStdString(assistant_.Activity()));
    }
}

void AssistantDialog::ShowResult() {
    // Polling stops first; the Refresh that follows still draws the final progress value.
    poll_->stop();
    start_->setEnabled(true);
    Refresh();
    QStringList lines;
    for (const std::string& line :
         AssistantReportLines(assistant_.Measurement(), assistant_.Recommendation())) {
        lines << QString::fromStdString(line);
    }
    table_->setPlainText(lines.join(QLatin1Char('\n')));
    const bool valid = assistant_.Recommendation().valid;
    apply_->setEnabled(valid);
    // Without a valid recommendation, the measurement's problem text stands in the status line.
    status_->setText(valid ? QStringLiteral("Done: Apply puts the recommended settings in force")
                           : QString::fromStdString(assistant_.Measurement().problem));
}

void AssistantDialog::done(int result) {
    // Close, Escape and the window's close button all reach done through reject, so every way of
    // closing the box cancels a running assistant.
    if (assistant_.Running()) {
        assistant_.Cancel();
    }
    QDialog::done(result);
}

}  // namespace corvale::dialogs
