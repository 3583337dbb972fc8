/*
 * Switches a whole window between a red-on-black night look and its normal look. Widgets that
 * carry a style sheet of their own record it in a property through SetDayStyle, so that
 * ApplyNightVision can strip it for the night and put it back for the day. The night look itself
 * is set application-wide as a palette plus a style sheet, so windows opened later take it as
 * well. A widget styled with plain setStyleSheet instead of SetDayStyle is not cleared for the
 * night.
 */
#include "corvale/ui/night_vision.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace corvale {

namespace {

// Layered over NightPalette for states the palette does not reach: borders, pressed, checked,
// selected, tooltips and disabled text; the day setting replaces it with an empty sheet.
constexpr const char* kNightStyle =
    "* { color: #c00000; background-color: #000000; selection-background-color: #400000; "
    "selection-color: #ff2020; border-color: #500000; }"
    "QPushButton, QComboBox, QLineEdit, QSlider, QCheckBox::indicator, QRadioButton::indicator "
    "{ border: 1px solid #600000; }"
    "QPushButton:pressed, QPushButton:checked { background-color: #300000; }"
    "QMenuBar::item:selected, QMenu::item:selected { background-color: #300000; }"
    "QCheckBox::indicator:checked { background-color: #a00000; }"
    "QToolTip { color: #c00000; background-color: #100000; border: 1px solid #600000; }"
    "QWidget:disabled { color: #500000; }";

// Background roles go black, text roles red, and the highlight and the disabled text a dim tone,
// so selected and greyed-out items still stand apart from normal text.
QPalette NightPalette() {
    QPalette palette;
    const QColor black(0, 0, 0);
    const QColor red(192, 0, 0);
    const QColor dim(80, 0, 0);
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase,
                            QPalette::Button, QPalette::ToolTipBase}) {
        palette.setColor(role, black);
    }
    for (const auto role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText,
          QPalette::BrightText, QPalette::HighlightedText}) {
        palette.setColor(role, red);
    }
    palette.setColor(QPalette::Highlight, dim);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, dim);
    palette.setColor(QPalette::Disabled, QPalette::Text, dim);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, dim);
    return palette;
}

}  // namespace

// Stores the sheet before applying it; without the property ApplyNightVision would neither clear
// nor restore this widget.
void SetDayStyle(QWidget& widget, const QString& styleSheet) {
    widget.setProperty(kDayStyleProperty, styleSheet);
    widget.setStyleSheet(styleSheet);
}

void ApplyNightVision(QWidget& window, bool on) {
    // Widgets with a look of their own (coloured buttons, black charts) would glow at night:
    // they give way to the night style and get their look back in the day.
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        const QVariant day = widget->property(kDayStyleProperty);
        // Widgets never passed to SetDayStyle are skipped both ways; the others get an empty sheet
        // at night so the application sheet shows through.
        if (day.isValid()) {
            widget->setStyleSheet(on ? QString() : day.toString());
        }
    }
    // The cast yields null when the instance is not a QApplication, and then only the widget
    // sheets change.
    if (auto* app = qobject_cast<QApplication*>(QApplication::instance())) {
        // The day palette is the current style's standard palette.
        app->setPalette(on ? NightPalette() : QApplication::style()->standardPalette());
        app->setStyleSheet(on ? QString::fromUtf8(kNightStyle) : QString());
    }
}

}  // namespace corvale
