/*
 * Builds the `--help` text from the window's usage, followed by the headless runner's own usage.
 */
#include "corvale/headless/program_usage.h"

#include "corvale/headless/headless_options.h"

namespace corvale {

// The adjacent literals join into one string, and HeadlessUsage()'s text is appended after the
// "Headless runner" heading.
std::string CorvaleUsage() {
    return "Usage: corvale [SETUPFILE]\n"
           "  or:  corvale --headless --simulate [options]\n"
           "  or:  corvale --help | --version\n"
           "\n"
           "Guides a telescope mount from live video of a guide star. Without --headless it\n"
           "opens the main window on SETUPFILE, or else on the most recent setup file, or else\n"
           "on ScopeSetup.qv in the Corvale folder of the documents folder. The user manual,\n"
           "Corvale.pdf, opens from the Help menu.\n"
           "\n"
           "  --help                this text\n"
           "  --version             the program's version\n"
           "\n"
           "Headless runner (corvale --headless --help):\n"
           "\n" +
           HeadlessUsage();
}

}  // namespace corvale
