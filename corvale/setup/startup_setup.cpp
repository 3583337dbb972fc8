/*
 * Reads the setup at startup: a command-line setup path is parsed and pushed onto the recent-file
 * list first, so the load below picks it up as the first entry. Each step is traced in the debug
 * log.
 */
#include "corvale/setup/startup_setup.h"

#include <string>

#include "corvale/setup/command_line.h"
#include "platform/c_format.h"

namespace corvale {

bool LoadStartupSetup(std::string_view commandLine, RecentFileList& recent, SetupModel& setup,
                      DebugLog& log) {
    if (!commandLine.empty()) {
        log.Write(FormatC("cmdline setup file: %s", std::string(commandLine).c_str()));
        const std::string name = SetupPathFromCommandLine(commandLine);
        log.Write(FormatC("cmdline after parsing - inserting into MRU: %s", name.c_str()));
        log.Write("adding to MRU");
        recent.Add(name);
        log.Write("added");
    }
    log.Write("InitDialog about to load setup from MRU");
    const auto first = recent.First();
    // A recent list with no entries and one whose first entry is an empty name both fall through
    // to the load with nullopt.
    if (first && !first->empty()) {
        log.Write("Have good setupname from MRU");
        log.Write(*first);
        log.Write("InitDialog loading setup");
        return setup.LoadSetup(*first);
    }
    log.Write("MRU is empty");
    log.Write("Loading setup with empty fname");
    return setup.LoadSetup(std::nullopt);
}

}  // namespace corvale
