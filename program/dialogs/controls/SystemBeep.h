#pragma once

#include <functional>

namespace controls {

// The system's default beep, which the controls give for a refused key or a step on
// a read-only field. Tests count beeps through a hook instead of hearing them.
void Beep();

// Routes every Beep to `hook` for the object's life (GUI thread).
class ScopedBeepHook {
  public:
    explicit ScopedBeepHook(std::function<void()> hook);
    ~ScopedBeepHook();
    ScopedBeepHook(const ScopedBeepHook&) = delete;
    ScopedBeepHook& operator=(const ScopedBeepHook&) = delete;

  private:
    std::function<void()> previous_;
};

}  // namespace controls
