/*
 * Writes one comma-separated row per frame to a log file with a fresh name. Open closes any
 * earlier file, picks the name and writes the header. Append formats each row into the reused
 * buffer and flushes it, and does nothing until Open has succeeded.
 */
#include "occultation_log.h"

#include "number_format.h"
#include "output_name.h"

namespace starsift {

bool OccultationLog::Open(const std::string& userName, const std::string& scopeDesc,
                          const std::filesystem::path& directory, std::time_t now) {
    Close();
    const OutputName name =
        MakeOutputName("QV_Occult_", userName, scopeDesc, ".log", directory, now);
    file_ = std::fopen(name.fileName.c_str(), "w");
    if (file_ == nullptr) {
        return false;
    }
    path_ = name.fileName;
    std::fputs("#time,x,y,bkg,IPeak,IFull,fwhm,AlignmentMode\n", file_);
    std::fflush(file_);
    return true;
}

void OccultationLog::Append(const OccultationRow& row) {
    if (file_ == nullptr) {
        return;
    }
    std::string& line = line_;
    line.clear();
    // Time goes out in seconds, e.g. 12345 ms becomes 12.345. Every value gets three decimals and
    // a trailing comma, in the header's column order.
    for (const double value :
         {row.milliseconds / 1000.0, double{row.x}, double{row.y}, double{row.background},
          double{row.peak}, double{row.flux}, double{row.fwhm}}) {
        AppendFixed(line, value, 3);
        line += ',';
    }
    line += std::to_string(row.stackMode);
    line += '\n';
    std::fputs(line.c_str(), file_);
    std::fflush(file_);
}

void OccultationLog::Close() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

}  // namespace starsift
