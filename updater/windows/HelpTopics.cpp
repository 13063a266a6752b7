/*
 * Builds a help page's file address from the program's own folder and the topic number, and turns
 * away numbers out of range before the link opener is asked.
 */
#include "updater/windows/HelpTopics.h"

#include "updater/core/UpdaterHelpers.h"
#include "updater/pages/LinkOpener.h"

namespace updater::windows {

QUrl HelpTopics::Address(int topic) {
    return QUrl::fromLocalFile(QString::fromStdString(GetModuleSubfolder()) +
                               QStringLiteral("help/topic%1.html").arg(topic));
}

bool HelpTopics::Open(int topic) {
    if (topic < kFirstTopic || topic > kLastTopic) return false;
    return pages::LinkOpener::Open(Address(topic));
}

}  // namespace updater::windows
