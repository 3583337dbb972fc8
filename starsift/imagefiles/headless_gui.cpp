/*
 * Creates an offscreen QGuiApplication only when the process has none, so conversions can draw
 * text without a display.
 */
#include "headless_gui.h"

#include <QGuiApplication>

namespace starsift {

HeadlessGuiApplication::HeadlessGuiApplication() {
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    application_ = std::make_unique<QGuiApplication>(argc_, argv_);
}

HeadlessGuiApplication::~HeadlessGuiApplication() = default;

}  // namespace starsift
