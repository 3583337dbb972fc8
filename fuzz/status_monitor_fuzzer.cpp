// libFuzzer target: the monitor's receive path. The input is cut at 0xFF bytes into datagrams
// that arrive over a few ticks; whatever arrives, every datagram is counted once, the display
// stays finite and the star box marker stays inside its box.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pelwatch/star_box.h"
#include "pelwatch/status_monitor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using corvale::pelwatch::StatusMonitor;
    StatusMonitor monitor;
    std::vector<std::string> datagrams(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF) {
            datagrams.emplace_back();
        } else {
            datagrams.back() += static_cast<char>(data[i]);
        }
    }
    std::uint64_t sent = 0;
    for (std::size_t first = 0; first < datagrams.size(); first += 3) {
        std::vector<std::string> arrived;
        for (std::size_t i = first; i < datagrams.size() && i < first + 3; ++i) {
            arrived.push_back(datagrams[i]);
        }
        sent += arrived.size();
        monitor.Tick(arrived);
        const corvale::pelwatch::MonitorDisplay& shown = monitor.Display();
        if (!std::isfinite(shown.starX) || !std::isfinite(shown.starY) ||
            !std::isfinite(shown.fwhm) || !std::isfinite(shown.intensity)) {
            __builtin_trap();
        }
        const auto view = corvale::pelwatch::ComputeStarBox(shown, 10, 10, 200, 100);
        if (view.shape != corvale::pelwatch::MarkerShape::kNone &&
            (view.centreX < 14 || view.centreX > 206 || view.centreY < 14 || view.centreY > 106)) {
            __builtin_trap();
        }
    }
    const auto& counts = monitor.Counts();
    if (counts.status + counts.other + counts.ignored != sent) {
        __builtin_trap();
    }
    return 0;
}
