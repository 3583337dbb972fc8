/*
 * Builds the next free output file name from the filtered prefix, user and scope, the two-digit
 * date and a sequence number, and also a printable time stamp. Candidate names are checked against
 * the file system one at a time, counting up from 1, until one does not exist.
 */
#include "corvale/capture/output_file_name.h"

#include <cctype>
#include <system_error>

#include "platform/c_format.h"

namespace corvale {
namespace {

// Longer candidate names are cut to this many characters, whatever part of the name falls past the
// cut.
constexpr size_t kMaxName = 1023;
// Once n reaches one million, that name is returned even if its file exists, so the search always
// ends.
constexpr int kMaxSequence = 1000000;

std::string KeepNameCharacters(std::string_view text) {
    std::string kept;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_') {
            kept.push_back(c);
        }
    }
    return kept;
}

}  // namespace

OutputFileName MakeOutputName(std::string_view prefix, std::string_view userName,
                              std::string_view scopeDesc, std::string_view extension,
                              const std::filesystem::path& directory, const CalendarTime& local) {
    const std::string stem = KeepNameCharacters(prefix) + KeepNameCharacters(userName) + "_" +
                             KeepNameCharacters(scopeDesc);
    // Only the last two digits of the year are kept: a year ending in 07 gives 7, which %02d
    // prints as "07".
    const int year = local.year % 100;
    const std::string date = FormatC("%02d%02d%02d", year, local.month, local.day);
    OutputFileName result;
    result.timeStamp = FormatC("%02d:%02d:%02d %02d/%02d/%02d", local.hour, local.minute,
                               local.second, local.month, local.day, year);
    for (int n = 1;; ++n) {
        std::string name = stem + "_" + date + "_" + std::to_string(n) + std::string(extension);
        if (name.size() > kMaxName) {
            name.resize(kMaxName);
        }
        result.path = directory.empty() ? std::filesystem::path(name) : directory / name;
        std::error_code error;
        // With the error_code overload, a failed check counts as "does not exist", so that name is
        // returned.
        if (!std::filesystem::exists(result.path, error) || n == kMaxSequence) {
            return result;
        }
    }
}

}  // namespace corvale
