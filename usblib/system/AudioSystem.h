#pragma once

#include "usblib/system/IAudioEndpoints.h"
#include "usblib/system/IMixer.h"

namespace sys {

// The process-wide audio endpoints and mixer the library works on. Until some are
// installed the machine has none, so volume reads find nothing rather than failing.
class AudioSystem {
  public:
    static IAudioEndpoints& endpoints();
    static IMixer& mixer();
    // Both owned by the caller and alive while installed; nullptr restores the empty ones.
    static void install(IAudioEndpoints* endpoints, IMixer* mixer);
};

class ScopedAudioSystem {
  public:
    ScopedAudioSystem(IAudioEndpoints& endpoints, IMixer& mixer) {
        AudioSystem::install(&endpoints, &mixer);
    }
    ~ScopedAudioSystem() { AudioSystem::install(nullptr, nullptr); }
    ScopedAudioSystem(const ScopedAudioSystem&) = delete;
    ScopedAudioSystem& operator=(const ScopedAudioSystem&) = delete;
};

}  // namespace sys
