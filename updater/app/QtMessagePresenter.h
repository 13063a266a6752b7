#pragma once

#include "updater/core/MessagePresenter.h"

// Real boxes on the GUI thread; a box asked for on another thread waits there.
class QtMessagePresenter : public updater::MessagePresenter {
  public:
    int ShowMessage(const platform::UString& caption, const platform::UString& text,
                    int style) override;
};
