#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

namespace corvale {

// Small builders shared by the panels: every control gets an object name (tests and the
// Beginner/Advanced switch find it by that name) and, where it has one, its tooltip.
QLineEdit* MakeReadOnlyEdit(const QString& name, QWidget* parent, const QString& tip = {});
QPushButton* MakeButton(const QString& caption, const QString& name, QWidget* parent,
                        const QString& tip = {});
QCheckBox* MakeCheck(const QString& caption, const QString& name, QWidget* parent,
                     const QString& tip = {});
QLabel* MakeLabel(const QString& caption, const QString& name, QWidget* parent);
// The buttons drawn in colour in the "Star Processing" and "Guide/Calibrate" groups.
void PaintButton(QPushButton* button, const QColor& colour);

// Sets a check box without running its command.
void ShowChecked(QCheckBox* box, bool on);

}  // namespace corvale
