/*
 * Formats each box, question and about text into one string and passes it to the writer on the
 * calling thread, so no call here waits for a user. The menu commands given with the icon are
 * dropped, so neither exit nor about can be started through this presenter.
 */
#include "server/app/HeadlessPresenter.h"

#include <utility>

namespace {

const char* iconName(ServerPresenter::BoxIcon icon) {
    switch (icon) {
        case ServerPresenter::BoxIcon::Warning:
            return "warning";
        case ServerPresenter::BoxIcon::Error:
            return "error";
        case ServerPresenter::BoxIcon::Information:
            // Shares the return below the switch, so the function still yields a name for a value
            // outside the enum.
            break;
    }
    return "information";
}

}  // namespace

HeadlessPresenter::HeadlessPresenter()
    : writer_([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }) {}

HeadlessPresenter::HeadlessPresenter(LineWriter writer) : writer_(std::move(writer)) {}

void HeadlessPresenter::ShowIcon(const std::string&, MenuCommands) {}
void HeadlessPresenter::SetTooltip(const std::string&) {}
void HeadlessPresenter::RemoveIcon() {}

void HeadlessPresenter::ShowBox(const std::string& caption, const std::string& text, BoxIcon icon) {
    writer_("box (" + std::string(iconName(icon)) + ") " + caption + ": " + text);
}

bool HeadlessPresenter::AskYesNo(const std::string& caption, const std::string& text) {
    // The line records the answer too, since a Yes lets CExeModule::ExitQuestion go on to shut
    // down with clients still attached.
    writer_("question " + caption + ": " + text + " -> Yes");
    return true;
}

void HeadlessPresenter::ShowAbout(const std::string& versionLine, const std::string& notice) {
    writer_("About ...: " + versionLine + " / " + notice);
}
