/*
 * Builds two dialogs from Qt widgets. The options dialog seeds two spin boxes with the current
 * port and maximum FWHM and reads them back through Port and MaxFwhm. The help dialog stacks one
 * wrapped label per entry of Texts above a centred OK button. Every widget and layout ends up
 * parented to its dialog, which owns and deletes them.
 */
#include "pelwatch/monitor_dialogs.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace corvale::pelwatch {

// Both spin boxes are created in the initialiser list with the dialog as parent, so Port and
// MaxFwhm work as soon as construction ends.
OptionsDialog::OptionsDialog(int port, float maxFwhm, QWidget* parent)
    : QDialog(parent), port_(new QSpinBox(this)), maxFwhm_(new QDoubleSpinBox(this)) {
    setWindowTitle(QStringLiteral("Wendimar Port"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Enter the desired UDP port number\n"
                                                "Must match the value in Corvale Setup->Extra\n"
                                                "Default is 1277"),
                                 this));
    // Spin boxes accept only what the monitor can use: a typing slip cannot silence it.
    port_->setRange(1, 65535);
    // A value outside the range is clamped by QSpinBox, so a stored port of 0 shows as 1.
    port_->setValue(port);
    maxFwhm_->setRange(0.1, 999.9);
    // The decimals are set before the value, so the value given is rounded to one decimal place as
    // it is stored.
    maxFwhm_->setDecimals(1);
    maxFwhm_->setValue(maxFwhm);
    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("UDP Port"), port_);
    fields->addRow(QStringLiteral("Max FWHM"), maxFwhm_);
    layout->addLayout(fields);
    // OK and Cancel only close the dialog through accept or reject; the values stay in the spin
    // boxes either way.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

int OptionsDialog::Port() const {
    return port_->value();
}

float OptionsDialog::MaxFwhm() const {
    // The spin box holds a double, and the result is narrowed to the float the caller works with.
    return static_cast<float>(maxFwhm_->value());
}

// Static, so the texts can be read without building a dialog; the constructor turns each string
// into one label, in order.
QStringList HelpDialog::Texts() {
    return {
        QStringLiteral("Wendimar Version 1.1"),
        QStringLiteral("Use the Options button to set the UDP Port to match the one in Corvale on "
                       "the Setup->Extra dialog page\n\n"
                       "Make sure the UDP broadcast address in Corvale is correct for your "
                       "network.\n"
                       "Use ipconfig to determine the correct broadcast mask"),
        QStringLiteral("The lower left box will display a small circle to indicate the star "
                       "position\n\n"
                       "If the star is locked it will be a square\n\n"
                       "If you are guiding it will turn red"),
        QStringLiteral("If there is no star the lower left box will turn blue if you are not "
                       "guiding, and red if you are guiding\n\n"
                       "The alarm will sound if the star is lost for more than 20 seconds - but "
                       "only if you are guiding"),
        QStringLiteral("The alarm sound is the windows asterisk sound\n\n"
                       "It will repeat every 20 seconds\n\n"
                       "Red and the alarm indicate a serious problem with guiding since you have "
                       "no star.\n"
                       "But loss of star when not guiding may be normal"),
    };
}

HelpDialog::HelpDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Wendimar Help"));
    auto* layout = new QVBoxLayout(this);
    for (const QString& text : Texts()) {
        auto* label = new QLabel(text, this);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    // As the default button, OK is pressed by Enter.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
}

}  // namespace corvale::pelwatch
