/*
 * Builds the output of the "print setup" command. PrintSetup loads the file into the model, writes
 * the load report's warnings to err, and then writes the report to out. The report lists every key
 * in file order through FormatSetupLine, followed by eight derived values produced by the load's
 * Calculate.
 */
#include "corvale/setup/setup_report.h"

#include "corvale/setup/setup_file_format.h"
#include "corvale/setup/setup_keys.h"
#include "platform/c_format.h"

namespace corvale {

namespace {

// Prints one warning per unreadable key and per shortened text, then notes a file that ran out of
// lines before the last key, then notes text left over after the last key.
void AddWarnings(const SetupLoadReport& report, std::ostream& err) {
    for (const std::string& key : report.unreadableKeys) {
        err << "warning: value of " << key << " could not be read; previous or default kept\n";
    }
    for (const std::string& key : report.shortenedKeys) {
        err << "warning: text of " << key << " cut to " << kSetupTextMax << " characters\n";
    }
    // linesRead counts the lines found; for example, 60 lines means the last 7 keys were set by
    // their missing rules.
    if (report.linesRead < kSetupKeyCount) {
        err << "warning: the file holds " << report.linesRead << " of " << kSetupKeyCount
            << " keys; the rest take their values for missing keys\n";
    }
    if (report.extraContent) {
        err << "warning: text after the last key was ignored\n";
    }
}

}  // namespace

std::string FormatSetupReport(const SetupModel& setup) {
    std::string report;
    for (const SetupKey& key : SetupKeys()) {
        report += FormatSetupLine(key, setup.Data());
        report += '\n';
    }
    const DerivedValues& d = setup.Derived();
    report += FormatC("CalibratedFNumber %f\n", d.CalibratedFNumber);
    report += FormatC("CalibratedFocalLength %f\n", d.CalibratedFocalLength);
    report += FormatC("PixelsPerArcSec %f\n", d.PixelsPerArcSec);
    report += FormatC("ArcSecPerPixel %f\n", d.ArcSecPerPixel);
    report += FormatC("FieldWidthArcMin %f\n", d.FieldWidthArcMin);
    report += FormatC("AiryFWHM %f\n", d.AiryFwhm);
    report += FormatC("DitherSigma %f\n", static_cast<double>(d.DitherSigma));
    report += FormatC("DitherMaxRadius %f\n", static_cast<double>(d.DitherMaxRadius));
    return report;
}

int PrintSetup(SetupModel& setup, std::string_view path, std::ostream& out, std::ostream& err) {
    if (path.empty()) {
        err << "corvale: no setup file given\n";
        return 1;
    }
    // LoadSetup also logs and prompts on failure, and a failed load returns 1 before any report is
    // written.
    if (!setup.LoadSetup(path)) {
        err << "corvale: cannot read setup file " << path << '\n';
        return 1;
    }
    AddWarnings(setup.LastLoadReport(), err);
    out << FormatSetupReport(setup);
    out.flush();
    return 0;
}

}  // namespace corvale
