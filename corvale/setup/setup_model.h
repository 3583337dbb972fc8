#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvale/setup/debug_log.h"
#include "corvale/setup/derived_values.h"
#include "corvale/setup/mount_link.h"
#include "corvale/setup/setup_data.h"
#include "corvale/setup/setup_file_format.h"
#include "corvale/setup/setup_session_values.h"
#include "platform/prompt.h"
#include "platform/working_directory.h"

namespace corvale {

// The one current setup of the program: the stored fields, the values held with them for the
// run, the derived values, and the name of the current setup file. Loads and saves the setup
// file and runs Calculate. Lives as long as the main window; every collaborator must outlive
// it.
class SetupModel {
public:
    static constexpr std::string_view kDefaultFileName = "ScopeSetup.qv";

    SetupModel(DebugLog& log, Prompt& prompt, WorkingDirectory& workingDirectory,
               std::string userFolder);

    // The mount driver, once it exists (none detaches it).
    void AttachMount(MountLink* mount) { mount_ = mount; }

    SetupData& Data() { return data_; }
    const SetupData& Data() const { return data_; }
    SetupSessionValues& Session() { return session_; }
    const SetupSessionValues& Session() const { return session_; }
    const DerivedValues& Derived() const { return derived_; }

    // The current setup file: the path of the last file loaded or saved under a new name.
    const std::string& FileName() const { return fileName_; }
    const std::string& UserFolder() const { return userFolder_; }
    std::string DefaultSetupPath() const;

    // Loads a setup file (none: the default file in the user folder) and runs Calculate.
    // A file that cannot be opened keeps every field and gives a message; a damaged one loads
    // what it can and gives a message naming what it could not take. Either way the file is
    // left untouched. True when a file was read.
    bool LoadSetup(std::optional<std::string_view> name);

    // What the last successful load found besides the values.
    const SetupLoadReport& LastLoadReport() const { return lastReport_; }

    // Writes the setup: a path saves there and makes it the current file ("Save As"), none
    // saves to the current file ("Save"), and DebugLog::kFileName appends the lines to the
    // debug log. A file is replaced only by a complete new one; on failure it stays as it was,
    // the current file name does not change, and a message says so. True on success.
    bool DumpSetup(std::optional<std::string_view> name);
    bool SaveSetup() { return DumpSetup(std::nullopt); }
    bool SaveSetupAs(std::string_view path) { return DumpSetup(path); }
    bool DumpSetupToDebugLog() { return DumpSetup(DebugLog::kFileName); }

    // Recomputes the derived values and pushes the setup into the mount driver.
    void Calculate();

    // ConnectToASCOM as a save writes it: 1 connected, 0 not, -1 without a mount driver.
    int ConnectionStateForSave();

private:
    bool FailLoad(const std::string& path);
    void ReportDamage(const std::string& path);

    DebugLog& log_;
    Prompt& prompt_;
    WorkingDirectory& workingDirectory_;
    std::string userFolder_;
    MountLink* mount_ = nullptr;

    SetupData data_;
    SetupSessionValues session_;
    DerivedValues derived_;
    std::string fileName_{kDefaultFileName};
    SetupLoadReport lastReport_;
};

}  // namespace corvale
