/*
 * Helpers for tests that check dated file output and drawing texts. LocalTimePoint builds a time
 * from local civil fields, ReadText loads a whole file as bytes, and TextsOf and FindText search a
 * parsed Drawing's Text records.
 */
#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "starsift/engine/drawing_file.h"

namespace starsift::testing {

// A wall-clock reading at the given local civil time, whatever the machine's time zone.
inline std::chrono::system_clock::time_point LocalTimePoint(int year, int month, int day, int hour,
                                                            int minute, int second,
                                                            int millisecond = 0) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative tm_isdst lets mktime decide whether daylight saving applies on that date.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) +
           std::chrono::milliseconds(millisecond);
}

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The texts of a drawing, in order.
inline std::vector<std::string> TextsOf(const Drawing& drawing) {
    std::vector<std::string> texts;
    for (const DrawingRecord& record : drawing.records) {
        if (record.code == DrawingCode::Text) {
            texts.push_back(record.text);
        }
    }
    return texts;
}

// Returns the first Text record with exactly this text, or nullptr; the pointer is only valid
// while the drawing's records are unchanged.
inline const DrawingRecord* FindText(const Drawing& drawing, const std::string& text) {
    for (const DrawingRecord& record : drawing.records) {
        if (record.code == DrawingCode::Text && record.text == text) {
            return &record;
        }
    }
    return nullptr;
}

}  // namespace starsift::testing
