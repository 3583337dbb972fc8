#pragma once

#include <memory>
#include <string>

#include "corvale/mount/driver_factory.h"
#include "corvale/mount/telescope_chooser.h"
#include "corvale/mount/telescope_driver.h"
#include "platform/log_sink.h"
#include "platform/once_per_run.h"
#include "platform/prompt.h"

namespace corvale {

// The driver object: one telescope driver bound by its address, whether its creation
// succeeded (`Valid`), the address used and the name the driver gave. Connecting first lets go
// of the previous driver; a failed connection releases the new one. Every failure is told with
// the program's fixed texts; none throws.
class Telescope {
public:
    Telescope(TelescopeDriverFactory factory, Prompt& prompt, LogSink& log);

    // Binds the driver at `progId` (or the one the chooser gives, when `useChooser` is set or
    // `progId` is empty), connects it and checks that it can pulse-guide.
    bool ConnectTelescope(const std::string& progId, bool useChooser, TelescopeChooser* chooser);

    // Writes Connected = false to a driver that reports itself connected.
    void DisconnectDriver();

    // Lets go of the driver; Valid becomes false.
    void Release();

    bool Valid() const { return valid_ && driver_ != nullptr; }
    const std::string& DriverProgId() const { return driverProgId_; }
    const std::string& DriverName() const { return driverName_; }

    // The bound driver, or null.
    TelescopeDriver* Driver() { return valid_ ? driver_.get() : nullptr; }

    // False without a valid driver. A failed read is logged, shown once per program run
    // ("ASCOM Connection Error: ...") and answers false.
    bool IsConnected();

private:
    std::string ChooseDriver(TelescopeChooser* chooser, bool& ok);

    TelescopeDriverFactory factory_;
    Prompt& prompt_;
    LogSink& log_;
    OncePerRun boxes_;
    std::unique_ptr<TelescopeDriver> driver_;
    bool valid_ = false;
    std::string driverProgId_;
    std::string driverName_;
};

}  // namespace corvale
