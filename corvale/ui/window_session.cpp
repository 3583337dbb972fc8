#include "corvale/ui/window_session.h"

#include "starsift/engine/mode_flags.h"

namespace corvale {

bool WindowSession::SaveImage(std::uint32_t modeFlags) {
    EngineLease engine(Engine());
    if (!engine) {
        return false;
    }
    // The filter writes its files on the next frame and keeps the bit cleared.
    return starsift::Succeeded(engine->SetModeFlags(modeFlags | starsift::ModeFlags::DumpImage));
}

}  // namespace corvale
