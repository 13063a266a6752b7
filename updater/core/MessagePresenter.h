#pragma once

#include <memory>

#include "platform/text/UString.h"

namespace updater {

// What the updater's boxes need from a user interface: the windows install one
// that shows real boxes; tests and runs without a display use the headless one.
class MessagePresenter {
  public:
    virtual ~MessagePresenter() = default;

    // A box without owner window; `style` holds the button set, icon and default
    // button (MessageBoxStyle.h). Returns the button pressed.
    virtual int ShowMessage(const platform::UString& caption, const platform::UString& text,
                            int style) = 0;

    // The process-wide presenter. Until one is installed a headless presenter
    // writing to stderr answers. Installing null goes back to that one.
    static void Install(std::shared_ptr<MessagePresenter> presenter);
    static std::shared_ptr<MessagePresenter> Current();

    // The answer of the default button of `style`: the first of its button set unless
    // the style names the second or third.
    static int DefaultAnswer(int style);
};

}  // namespace updater
