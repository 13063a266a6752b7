#pragma once

#include <QUrl>

namespace updater::windows {

// The updater's help: one short HTML page per context topic (1 to 8) in the folder
// "help" beside the program, handed to the desktop through the pages' link opener.
class HelpTopics {
  public:
    static constexpr int kFirstTopic = 1;
    static constexpr int kLastTopic = 8;

    static QUrl Address(int topic);
    // False when the topic has no page or the desktop could not take it.
    static bool Open(int topic);
};

}  // namespace updater::windows
