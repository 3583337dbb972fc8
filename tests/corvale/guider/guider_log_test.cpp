// The viewers' guide log read back by the rules a log viewer follows, and the RMS an imaging
// suite computes from the guide steps against the session's own.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/corvale/guider/guider_rig.h"
#include "tests/platform/temp_folder.h"

namespace corvale::test {
namespace {

// Holds one guide-step row, filled from CSV columns 0, 1, 2, 5, 6, 9, 10, 11, 12 and 17. The
// direction letters in columns 10 and 12 set the sign of the millisecond durations.
struct LogRow {
    int frame = 0;
    double time = 0;
    std::string mount;
    double raRaw = 0;
    double decRaw = 0;
    int raMs = 0;   // signed: West negative
    int decMs = 0;  // South negative
    int errorCode = 0;
    std::vector<std::string> infos;  // the INFO lines before it
};

// Holds the header lines of one guiding section, the values picked out of them, and its rows.
// pixelScale and xRate stay at 1 when their header lines are missing. trailingInfos keeps the INFO
// lines that came after the last row.
struct GuidingSection {
    std::vector<std::string> header;
    double pixelScale = 1.0;
    bool mountGuided = false;
    double xRate = 1.0;
    double declination = 0;
    double minMove = 0;
    int maxRa = 0;
    std::vector<LogRow> rows;
    std::vector<std::string> trailingInfos;
    bool endedByGuidingEnds = false;
};

// Keeps a calibration section's raw direction lines. complete is set only by a "Calibration
// complete" line.
struct CalibrationSection {
    std::vector<std::string> rows;
    bool complete = false;
};

// rejectedRows counts the rows that look like data but have fewer than 18 fields or an unknown
// direction letter.
struct ParsedLog {
    std::string title;
    std::vector<CalibrationSection> calibrations;
    std::vector<GuidingSection> sections;
    int rejectedRows = 0;
};

// getline drops a trailing empty field, so it is added back. Worked example: "a,b," gives
// {"a","b",""}, and "a,,b" gives {"a","","b"}. An empty line gives no fields.
std::vector<std::string> SplitCsv(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ',')) {
        fields.push_back(field);
    }
    if (!line.empty() && line.back() == ',') {
        fields.emplace_back();
    }
    return fields;
}

// Returns NAN when the key is absent. Otherwise atof reads the leading number after the key and
// ignores the rest. Worked example: "Pixel scale = 1.23 arc-sec/px" with the key "Pixel scale = "
// gives 1.23. When no number follows, the result is 0.
double NumberAfter(const std::string& line, const std::string& key) {
    const std::size_t at = line.find(key);
    return at == std::string::npos ? NAN : std::atof(line.c_str() + at + key.size());
}

// Reads a guide log as a viewer does: a section begins at "Guiding Begins at", its header runs
// to the "Frame,Time,mount" heading, rows start with a digit 1-9, INFO lines attach to the next
// row, and the section ends at the first blank line or "Guiding Ends".
ParsedLog ReadLikeAViewer(const std::string& text) {
    ParsedLog log;
    // The begin lines are checked before the switch, so they open a new section from any state,
    // even in the middle of rows.
    enum { kSkip, kGuideHeader, kGuideRows, kCalHeader, kCalRows } state = kSkip;
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> infos;
    while (std::getline(in, line)) {
        // Stripping a trailing CR makes CRLF and LF logs read the same.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Only the first line containing ", Log version " becomes the title.
        if (log.title.empty() && line.find(", Log version ") != std::string::npos) {
            log.title = line;
        }
        if (line.rfind("Guiding Begins at ", 0) == 0) {
            log.sections.emplace_back();
            state = kGuideHeader;
            continue;
        }
        if (line.rfind("Calibration Begins at ", 0) == 0) {
            log.calibrations.emplace_back();
            state = kCalHeader;
            continue;
        }
        switch (state) {
            case kSkip:
                break;
            case kGuideHeader: {
                GuidingSection& s = log.sections.back();
                if (line.rfind("Frame,Time,mount", 0) == 0) {
                    state = kGuideRows;
                    break;
                }
                // A blank line before the column heading leaves the section in place with no rows.
                if (line.empty()) {
                    state = kSkip;
                    break;
                }
                s.header.push_back(line);
                // The else-if order means the first matching prefix wins. Each header line feeds
                // at most one field.
                if (line.rfind("Pixel scale = ", 0) == 0) {
                    s.pixelScale = NumberAfter(line, "Pixel scale = ");
                } else if (line.rfind("Mount = ", 0) == 0) {
                    // The mount counts as guided only if its line contains ", guiding enabled, ".
                    s.mountGuided = line.find(", guiding enabled, ") != std::string::npos;
                    s.xRate = NumberAfter(line, "xRate = ");
                } else if (line.rfind("X guide algorithm = ", 0) == 0) {
                    // The minimum move is read from the X guide algorithm line, not from a line of
                    // its own.
                    s.minMove = NumberAfter(line, "Minimum move = ");
                } else if (line.find("Max RA duration = ") != std::string::npos) {
                    s.maxRa = static_cast<int>(NumberAfter(line, "Max RA duration = "));
                } else if (line.find(" hr, Dec = ") != std::string::npos) {
                    s.declination = NumberAfter(line, " hr, Dec = ");
                }
                break;
            }
            case kGuideRows: {
                GuidingSection& s = log.sections.back();
                // Only a "Guiding Ends" line sets endedByGuidingEnds; a blank line leaves it
                // false. INFO lines still pending go to trailingInfos.
                if (line.empty() || line.rfind("Guiding Ends", 0) == 0) {
                    s.endedByGuidingEnds = !line.empty();
                    s.trailingInfos = infos;
                    infos.clear();
                    state = kSkip;
                    break;
                }
                if (line.rfind("INFO: ", 0) == 0) {
                    // substr(6) strips the "INFO: " prefix.
                    infos.push_back(line.substr(6));
                    break;
                }
                // Lines that do not start with 1 to 9 are skipped without counting as rejected.
                // Empty lines never get here, so line[0] exists.
                if (line[0] < '1' || line[0] > '9') {
                    break;
                }
                const std::vector<std::string> f = SplitCsv(line);
                // Field 17 is read below, so anything shorter than 18 fields is rejected.
                if (f.size() < 18) {
                    ++log.rejectedRows;
                    break;
                }
                LogRow row;
                row.frame = std::atoi(f[0].c_str());
                row.time = std::atof(f[1].c_str());
                row.mount = f[2];
                row.raRaw = std::atof(f[5].c_str());
                row.decRaw = std::atof(f[6].c_str());
                row.raMs = std::atoi(f[9].c_str());
                row.decMs = std::atoi(f[11].c_str());
                // "E" or an empty field keeps the value positive, and "W" negates it. Worked
                // example: 120 with W becomes -120. Any other letter rejects the row, and its
                // pending INFOs stay for the next row.
                if (!f[10].empty()) {
                    if (f[10][0] == 'W') {
                        row.raMs = -row.raMs;
                    } else if (f[10][0] != 'E') {
                        ++log.rejectedRows;
                        break;
                    }
                }
                if (!f[12].empty()) {
                    if (f[12][0] == 'S') {
                        row.decMs = -row.decMs;
                    } else if (f[12][0] != 'N') {
                        ++log.rejectedRows;
                        break;
                    }
                }
                row.errorCode = std::atoi(f[17].c_str());
                // A moved-from vector has unspecified contents, so clear makes sure the next row
                // starts with no INFOs.
                row.infos = std::move(infos);
                infos.clear();
                s.rows.push_back(std::move(row));
                break;
            }
            case kCalHeader:
                // The calibration header runs until this column heading, or until a blank line
                // abandons it.
                if (line.rfind("Direction,Step,dx,dy,x,y,Dist", 0) == 0) {
                    state = kCalRows;
                } else if (line.empty()) {
                    state = kSkip;
                }
                break;
            case kCalRows:
                if (line.empty()) {
                    state = kSkip;
                } else if (line.rfind("Calibration complete", 0) == 0) {
                    log.calibrations.back().complete = true;
                    state = kSkip;
                } else {
                    // Only lines starting with one of the five direction prefixes are kept. Other
                    // lines inside the calibration block are ignored.
                    for (const char* dir : {"West,", "East,", "Backlash,", "North,", "South,"}) {
                        if (line.rfind(dir, 0) == 0) {
                            log.calibrations.back().rows.push_back(line);
                        }
                    }
                }
                break;
        }
    }
    return log;
}

// Returns the path of the file whose name starts with "Corvale_GuideLog_", or an empty string if
// there is none. A second match fails the test, and the later one found is returned.
std::string OnlyLogIn(const std::string& folder) {
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Corvale_GuideLog_", 0) == 0) {
            EXPECT_TRUE(found.empty()) << "one log only";
            found = entry.path().string();
        }
    }
    return found;
}

TEST(GuiderLog, AViewerReadsCalibrationGuidingSettlingAndDithers) {
    TempFolder folder;
    GuiderRig rig;
    // Logging is always on, so the whole run is written.
    rig.AddLog(folder.Path(), [] { return true; });
    GuiderTestClient client(rig.server->Port());
    int id = 1;
    const auto call = [&](const std::string& method, json params) {
        return rig.Call(client, {{"method", method}, {"params", params}, {"id", id++}});
    };
    // recalibrate true makes a calibration section appear before the guiding section.
    call("guide", {{"settle", Settle(1.5, 5, 600)}, {"recalibrate", true}});
    ASSERT_TRUE(rig.RunUntil(
        client, [&] { return !client.EventsNamed("SettleDone").empty(); }, 1200));
    call("dither", {{"amount", 3}, {"settle", Settle(1.5, 5, 300)}});
    ASSERT_TRUE(rig.RunUntil(
        client, [&] { return client.EventsNamed("SettleDone").size() == 2; }, 400));
    rig.Run(10);
    call("stop_capture", json::array());
    rig.Run(1);
    client.Drain();
    // The log is closed before the file is read back.
    rig.log->Close();

    const std::string path = OnlyLogIn(folder.Path());
    ASSERT_FALSE(path.empty());
    EXPECT_NE(path.find("Corvale_GuideLog_2024-03-2"), std::string::npos) << path;
    const ParsedLog log = ReadLikeAViewer(ReadFile(path));
    EXPECT_NE(log.title.find("Log version 2.5"), std::string::npos);
    EXPECT_EQ(log.rejectedRows, 0);

    ASSERT_EQ(log.calibrations.size(), 1u);
    EXPECT_TRUE(log.calibrations[0].complete);
    EXPECT_GT(log.calibrations[0].rows.size(), 3u);

    ASSERT_EQ(log.sections.size(), 1u);
    const GuidingSection& s = log.sections[0];
    EXPECT_TRUE(s.endedByGuidingEnds) << "no blank line inside the section";
    // The header value is checked against the session's own derived scale, to within 0.006.
    EXPECT_NEAR(s.pixelScale, rig.session->Setup().Derived().ArcSecPerPixel, 0.006);
    EXPECT_TRUE(s.mountGuided);
    EXPECT_NEAR(s.xRate, rig.session->Guide().calibration.EWRate, 0.001);
    EXPECT_GT(s.minMove, 0);
    EXPECT_EQ(s.maxRa, 900);
    EXPECT_NEAR(s.declination, rig.session->Setup().Data().Declination, 0.2);

    // One row per guide step, frames from 1 in order, times in order.
    const std::vector<json> steps = client.EventsNamed("GuideStep");
    // Each frame with a lost star also gets a row. So the row count is the GuideStep events plus
    // the StarLost events.
    ASSERT_EQ(s.rows.size(), steps.size() + client.EventsNamed("StarLost").size());
    for (std::size_t i = 0; i < s.rows.size(); ++i) {
        EXPECT_EQ(s.rows[i].frame, static_cast<int>(i) + 1);
        if (i > 0) {
            EXPECT_GE(s.rows[i].time, s.rows[i - 1].time);
        }
    }
    // The rows and the events carry the same numbers.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_NEAR(s.rows[i].raRaw, steps[i]["RADistanceRaw"].get<double>(), 0.0011);
        EXPECT_NEAR(s.rows[i].decRaw, steps[i]["DECDistanceRaw"].get<double>(), 0.0011);
        // RADuration is missing when no pulse was sent, so it reads as 0. The sign is checked only
        // when nonzero, since a zero has no sign. West is negative.
        const int raMs = steps[i].value("RADuration", 0);
        EXPECT_EQ(std::abs(s.rows[i].raMs), raMs);
        if (raMs != 0) {
            EXPECT_EQ(s.rows[i].raMs < 0, steps[i]["RADirection"] == "West");
        }
    }
    // Settling marked as the viewer excludes it: started, complete, twice; the dither between.
    std::vector<std::string> infos;
    // All INFOs are gathered in order, including those after the last row. The final settle change
    // may come after the last row.
    for (const LogRow& row : s.rows) {
        infos.insert(infos.end(), row.infos.begin(), row.infos.end());
    }
    infos.insert(infos.end(), s.trailingInfos.begin(), s.trailingInfos.end());
    std::vector<std::string> settling;
    int dithers = 0;
    for (const std::string& info : infos) {
        if (info.rfind("SETTLING STATE CHANGE, ", 0) == 0) {
            // substr(23) strips "SETTLING STATE CHANGE, ", keeping only the state text.
            settling.push_back(info.substr(23));
        }
        // Only DITHER lines that also report the new lock position are counted.
        dithers +=
            info.rfind("DITHER by ", 0) == 0 && info.find("new lock pos = ") != std::string::npos;
    }
    EXPECT_EQ(settling, (std::vector<std::string>{"Settling started", "Settling complete",
                                                  "Settling started", "Settling complete"}));
    EXPECT_EQ(dithers, 1);
}

// Toggles logging during one guiding run and checks that only the part with logging on is written
// as a section.
TEST(GuiderLog, NothingIsWrittenWhileGuideLoggingIsOff) {
    TempFolder folder;
    GuiderRig rig;
    bool logging = false;
    rig.AddLog(folder.Path(), [&] { return logging; });
    // Calibration and guiding are started directly on the session, with no client connected.
    ASSERT_TRUE(rig.session->Calibrate());
    ASSERT_TRUE(rig.session->StartGuiding());
    rig.Run(5);
    EXPECT_TRUE(OnlyLogIn(folder.Path()).empty());
    logging = true;  // switched on while guiding: a section begins at the next step
    rig.Run(5);
    // Switching logging off must close the file, and the section must still end with "Guiding
    // Ends".
    logging = false;
    rig.Run(2);
    EXPECT_FALSE(rig.log->IsOpen());
    const ParsedLog log = ReadLikeAViewer(ReadFile(OnlyLogIn(folder.Path())));
    ASSERT_EQ(log.sections.size(), 1u);
    // Five seconds of guiding with logging on must leave at least four rows.
    EXPECT_GE(log.sections[0].rows.size(), 4u);
    EXPECT_TRUE(log.sections[0].endedByGuidingEnds);
}

// The RMS an imaging suite computes from GuideStep (raw distances times the pixel scale)
// against the session's own measured RMS over the same run, with guiding starting where the
// calibration left the star and after its way back to the start.
TEST(GuiderLog, ClientRmsFromGuideStepsAgreesWithTheSession) {
    // The same check runs with and without the star being returned after calibration.
    for (const bool returnToStart : {false, true}) {
        SCOPED_TRACE(returnToStart ? "return to start" : "no return to start");
        SimulatedSessionConfig config = QuickConfig();
        config.returnAfterCalibration = returnToStart;
        GuiderRig rig(config);
        ASSERT_TRUE(rig.session->Calibrate());
        GuiderTestClient client(rig.server->Port());
        // The server's pixel scale converts the raw pixel distances to arc-seconds.
        const double scale =
            rig.Call(client, {{"method", "get_pixel_scale"}, {"id", 1}})["result"].get<double>();
        rig.Call(client,
                 {{"method", "guide"}, {"params", {{"settle", Settle(1.5, 5, 300)}}}, {"id", 2}});
        rig.Run(600);
        rig.Call(client, {{"method", "stop_capture"}, {"id", 3}});
        double sumRa = 0;
        double sumDec = 0;
        const std::vector<json> steps = client.EventsNamed("GuideStep");
        for (const json& step : steps) {
            // Squares of each axis's distance in arc-seconds are summed over all steps.
            sumRa += std::pow(step["RADistanceRaw"].get<double>() * scale, 2);
            sumDec += std::pow(step["DECDistanceRaw"].get<double>() * scale, 2);
        }
        // 600 seconds of guiding must give more than 500 steps.
        ASSERT_GT(steps.size(), 500u);
        const double n = static_cast<double>(steps.size());
        // Worked example: two steps each with RA 0.3" and Dec 0.4" give sqrt((0.18 + 0.32) / 2) =
        // 0.5".
        const double clientTotal = std::sqrt((sumRa + sumDec) / n);
        const AxisRms own = rig.session->GuidingResult().measured;
        std::cout << "RMS from GuideStep: RA " << std::sqrt(sumRa / n) << "\", Dec "
                  << std::sqrt(sumDec / n) << "\", total " << clientTotal << "\" (" << steps.size()
                  << " steps); session: E/W " << own.ew << "\", N/S " << own.ns << "\", total "
                  << own.total << "\" (" << own.samples << " ticks)\n";
        // The client's total must lie within 5% of the session's own total.
        EXPECT_NEAR(clientTotal, own.total, 0.05 * own.total);
    }
}

}  // namespace
}  // namespace corvale::test
