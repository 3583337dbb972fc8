#pragma once

namespace corvale::pelwatch {

// Makes SIGINT and SIGTERM end the application's event loop normally, so that a monitor
// stopped by its service manager or by Ctrl+C still writes its settings and exits with 0.
// Call once, after the application object exists. False when the signals cannot be watched.
bool QuitOnTerminationSignals();

}  // namespace corvale::pelwatch
