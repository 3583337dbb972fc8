/*
 * Builds common Qt controls, each owned by the given parent and given an object name and, where
 * one is passed, a tooltip. PaintButton colours a button through a day-mode style sheet.
 * ShowChecked changes a check box without sending any of its signals.
 */
#include "corvale/ui/widget_helpers.h"

#include <QSignalBlocker>

#include "corvale/ui/night_vision.h"

namespace corvale {

QLineEdit* MakeReadOnlyEdit(const QString& name, QWidget* parent, const QString& tip) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    // ClickFocus lets the user select text with the mouse while Tab skips the field.
    edit->setFocusPolicy(Qt::ClickFocus);
    // Width kept between 56 and 90 pixels so the field fits numbers without stretching the layout.
    edit->setMinimumWidth(56);
    edit->setMaximumWidth(90);
    edit->setToolTip(tip);
    return edit;
}

QPushButton* MakeButton(const QString& caption, const QString& name, QWidget* parent,
                        const QString& tip) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    // Without auto-default, pressing Enter in a dialog does not press this button.
    button->setAutoDefault(false);
    return button;
}

QCheckBox* MakeCheck(const QString& caption, const QString& name, QWidget* parent,
                     const QString& tip) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setToolTip(tip);
    return box;
}

QLabel* MakeLabel(const QString& caption, const QString& name, QWidget* parent) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    return label;
}

void PaintButton(QPushButton* button, const QColor& colour) {
    // name() gives the colour as "#rrggbb", which the style sheet accepts.
    SetDayStyle(*button,
                QStringLiteral("QPushButton { background-color: %1; }").arg(colour.name()));
}

void ShowChecked(QCheckBox* box, bool on) {
    // The blocker stops the box's signals until the end of the function and then restores them, so
    // no toggled or clicked handler runs.
    const QSignalBlocker blocker(box);
    box->setChecked(on);
}

}  // namespace corvale
