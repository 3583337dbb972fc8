/*
 * Builds guide log file names. The user name and second field are stripped to file-safe words, and
 * the local date and an unpadded counter are appended.
 */
#include "corvale/telemetry/log_file_name.h"

#include "common/text_format.h"

namespace corvale {

std::string FileNameWord(std::string_view text) {
    std::string word;
    for (const char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '_') {
            word.push_back(c);
        }
    }
    return word;
}

std::string GuideLogName::FileName(int counter) const {
    const std::string base =
        std::string(prefix) + FileNameWord(userName) + "_" + FileNameWord(secondField);
    const std::string date =
        FormatText("%02d%02d%02d", {localDate.year % 100, localDate.month, localDate.day});
    return FormatText("%s_%s_%d%s", {base, date, counter, ".log"});
}

}  // namespace corvale
