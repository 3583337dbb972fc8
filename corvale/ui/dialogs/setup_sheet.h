#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "corvale/setup/setup_model.h"
#include "corvale/ui/dialogs/number_field.h"
#include "corvale/ui/dialogs/setup_sheet_actions.h"
#include "platform/log_sink.h"
#include "platform/prompt.h"
#include "platform/working_directory.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace corvale::dialogs {

// The modal setup sheet with the pages "Scope Setup" and "Extra". It edits the setup model's
// fields: OK checks every field (a text that is no number or a value out of its range keeps
// the sheet open on that field with a message) and writes the fields the user changed, then
// runs Calculate; Cancel writes nothing. What the page buttons do acts at once. The caller
// applies the new setup after OK and serves the two requests below.
class SetupSheet : public QDialog {
    Q_OBJECT

public:
    SetupSheet(SetupModel& model, SetupSheetActions& actions, Prompt& prompt, LogSink& log,
               WorkingDirectory& workingDirectory, QWidget* parent = nullptr);

    // "Find Hot Pixels" was pressed (served after OK).
    bool FindHotPixelsRequested() const { return findHotPixels_; }
    // The periodic correction's "Reset" was pressed (served after OK).
    bool PeriodicResetRequested() const { return periodicReset_; }

    void accept() override;

    // The sheet's pages, for showing one.
    QTabWidget* Pages() const { return pages_; }

private:
    struct NumberBinding {
        QLineEdit* edit = nullptr;
        QString label;
        float* floatTarget = nullptr;
        int* intTarget = nullptr;
        std::optional<FieldRange> range;
        QString initial;
        int page = 0;
    };
    struct CheckBinding {
        QCheckBox* box = nullptr;
        bool* target = nullptr;
    };
    struct TextBinding {
        QLineEdit* edit = nullptr;
        std::string* target = nullptr;
    };

    QWidget* BuildScopePage();
    QWidget* BuildExtraPage();
    QLineEdit* AddFloat(QGridLayout* grid, int row, int column, const QString& label, float& target,
                        std::optional<FieldRange> range, const QString& tip, int page,
                        bool highlighted = false);
    QLineEdit* AddInt(QGridLayout* grid, int row, int column, const QString& label, int& target,
                      std::optional<FieldRange> range, const QString& tip, int page);
    QLineEdit* AddText(QGridLayout* grid, int row, int column, const QString& label,
                       std::string& target, const QString& tip);
    QLineEdit* AddDerived(QGridLayout* grid, int row, int column, const QString& label,
                          const QString& tip);
    QCheckBox* AddCheck(QGridLayout* grid, int row, int column, const QString& caption,
                        bool& target, const QString& tip);
    QPushButton* AddButton(QGridLayout* grid, int row, int column, const QString& caption,
                           const QString& tip);

    void OpenPage();
    void UpdateDerived();
    void UpdateConnection();
    bool CheckFields();
    void Refuse(const NumberBinding& binding, const std::string& message);
    void WriteFields();

    void ChooseScope();
    void Disconnect();
    void MeridianFlip();
    void ChooseOutputDir();
    void FindHotPixels();

    SetupModel& model_;
    SetupSheetActions& actions_;
    Prompt& prompt_;
    LogSink& log_;
    WorkingDirectory& workingDirectory_;

    QTabWidget* pages_ = nullptr;
    std::vector<NumberBinding> numbers_;
    std::vector<CheckBinding> checks_;
    std::vector<TextBinding> texts_;
    std::vector<NumberBinding> hidden_;  // shown nowhere; never written back

    QLineEdit* aperture_ = nullptr;
    QLineEdit* fNumber_ = nullptr;
    QLineEdit* barlow_ = nullptr;
    QLineEdit* calFactor_ = nullptr;
    QLineEdit* secObs_ = nullptr;
    QLineEdit* pixSize_ = nullptr;
    QLineEdit* cameraWidth_ = nullptr;
    QLineEdit* wavelength_ = nullptr;
    QLineEdit* declination_ = nullptr;
    QLineEdit* calibratedFNumber_ = nullptr;
    QLineEdit* calibratedFocalLength_ = nullptr;
    QLineEdit* pixelsPerArcSec_ = nullptr;
    QLineEdit* arcSecPerPixel_ = nullptr;
    QLineEdit* fieldWidth_ = nullptr;
    QLineEdit* airyFwhm_ = nullptr;
    QLineEdit* scopeName_ = nullptr;
    QLineEdit* outputDir_ = nullptr;
    QLineEdit* exposure_ = nullptr;
    QLineEdit* gain_ = nullptr;
    QLineEdit* hotPixelsFound_ = nullptr;
    QCheckBox* connected_ = nullptr;
    QCheckBox* westPierSide_ = nullptr;
    QCheckBox* nsReversed_ = nullptr;
    QCheckBox* ewReversed_ = nullptr;
    QCheckBox* useSettings_ = nullptr;
    QPushButton* meridFlip_ = nullptr;
    QComboBox* guidePort_ = nullptr;

    bool findHotPixels_ = false;
    bool periodicReset_ = false;
};

// What the window does after OK for the sheet's two requests.
struct SetupSheetRequests {
    std::function<void()> findHotPixels;
    std::function<void()> periodicReset;
};

// The "Setup" path's dialog: shows the sheet modally over `parent`; after OK hands the requests
// on and answers true. Everything it is given must outlive the function.
std::function<bool(SetupModel&)> SetupSheetRunner(SetupSheetActions& actions, Prompt& prompt,
                                                  LogSink& log, WorkingDirectory& workingDirectory,
                                                  QWidget* parent, SetupSheetRequests requests);

}  // namespace corvale::dialogs
