#include "pelwatch/command_alarm.h"

#include <QProcess>
#include <QStringList>

namespace corvale::pelwatch {

bool CommandAlarm::Run() const {
    if (words_.empty()) {
        return false;
    }
    QStringList arguments;
    for (std::size_t i = 1; i < words_.size(); ++i) {
        arguments << QString::fromStdString(words_[i]);
    }
    // Detached: a slow command never holds up the monitor, and no child is left to reap.
    return QProcess::startDetached(QString::fromStdString(words_.front()), arguments);
}

}  // namespace corvale::pelwatch
