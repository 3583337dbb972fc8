/*
 * Parses the cloud schedule text into SimCloud entries and computes how much starlight the
 * schedule lets through at a given time. Entries are separated by commas, and each holds two or
 * three numbers separated by colons. A missing transmission means the cloud blocks the star
 * entirely.
 */
#include "simulator/sim_clouds.h"

#include "simulator/sim_option_text.h"

namespace corvale::sim {

namespace {

// Splits on every separator and keeps empty pieces: "a,,b" gives three parts and "" gives one
// empty part, which the field check below then rejects.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        // A length of npos makes substr take the rest of the text.
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

}  // namespace

std::optional<std::vector<SimCloud>> ParseSimClouds(std::string_view text, std::string* error) {
    std::vector<SimCloud> clouds;
    const std::string_view trimmed = TrimOptionText(text);
    if (trimmed.empty() || LowerOptionText(trimmed) == "none") {
        return clouds;
    }
    for (const std::string_view entry : Split(trimmed, ',')) {
        const std::vector<std::string_view> fields = Split(entry, ':');
        SimCloud cloud;
        std::optional<double> start;
        std::optional<double> duration;
        // Starts at 0, so a two-field entry hides the star completely.
        std::optional<double> transmission = 0.0;
        // Any other field count leaves start unset, so the check below fails.
        if (fields.size() == 2 || fields.size() == 3) {
            start = ParseOptionNumber(fields[0]);
            duration = ParseOptionNumber(fields[1]);
            if (fields.size() == 3) {
                transmission = ParseOptionNumber(fields[2]);
            }
        }
        // E.g. "400:60:0.2" passes; "400:0" fails because the duration must be positive, and
        // "400:60:1.5" fails because the transmission exceeds 1. Any failing entry drops the whole
        // schedule.
        if (!start || !duration || !transmission || *start < 0 || *duration <= 0 ||
            *transmission < 0 || *transmission > 1) {
            if (error != nullptr) {
                *error = "bad cloud \"" + std::string(TrimOptionText(entry)) +
                         "\": START:DURATION[:TRANSMISSION] in seconds, transmission 0 to 1";
            }
            return std::nullopt;
        }
        cloud.startSeconds = *start;
        cloud.durationSeconds = *duration;
        cloud.transmission = *transmission;
        clouds.push_back(cloud);
    }
    return clouds;
}

double SimCloudTransmission(const std::vector<SimCloud>& clouds, double seconds) {
    double share = 1.0;
    for (const SimCloud& cloud : clouds) {
        // Half-open interval: "120:30" covers from 120 s up to but not including 150 s.
        // Overlapping clouds multiply, so shares of 0.5 and 0.2 together leave 0.1.
        if (seconds >= cloud.startSeconds && seconds < cloud.startSeconds + cloud.durationSeconds) {
            share *= cloud.transmission;
        }
    }
    return share;
}

}  // namespace corvale::sim
