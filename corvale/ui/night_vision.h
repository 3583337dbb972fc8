#pragma once

class QString;
class QWidget;

namespace corvale {

// The style sheet a widget wears in the day (night vision takes it off for the night).
inline constexpr const char* kDayStyleProperty = "corvaleDayStyle";
void SetDayStyle(QWidget& widget, const QString& styleSheet);

// Red on black for the whole window and everything it opens, so that eyes adapted to the dark
// stay adapted; off restores the normal look.
void ApplyNightVision(QWidget& window, bool on);

}  // namespace corvale
