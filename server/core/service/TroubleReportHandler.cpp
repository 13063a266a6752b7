/*
 * Turns a trouble report into a log line, a message box and, for level 5, an exit question and an
 * exit code. The level is first mapped to a rule, and handle() then applies that rule in a fixed
 * order: log, box, question.
 */
#include "server/core/service/TroubleReportHandler.h"

#include "server/core/service/LogFile.h"
#include "server/core/text/TextConvert.h"

namespace {

struct LevelRule {
    bool logs;
    bool box;
    const char* prefix;
    TroubleReportPresenter::BoxIcon icon;
};

LevelRule ruleFor(int level) {
    using Icon = TroubleReportPresenter::BoxIcon;
    switch (level) {
        case 0:
            return {false, false, "", Icon::Information};
        case 1:
            return {true, false, "", Icon::Information};
        case 2:
            return {false, true, "", Icon::Information};
        case 3:
            return {true, true, "Warning: ", Icon::Warning};
        case 4:
            return {true, true, "Error: ", Icon::Warning};
        case 5:
            return {true, true, "Critical: ", Icon::Error};
        // An unknown level, such as 7 or -1, is still logged, without a prefix or a box.
        default:
            return {true, false, "", Icon::Information};
    }
}

}  // namespace

TroubleReportHandler::TroubleReportHandler(CLogFile* log, TroubleReportPresenter& presenter,
                                           std::string serverTitle)
    : log_(log), presenter_(presenter), serverTitle_(std::move(serverTitle)) {}

std::optional<int> TroubleReportHandler::handle(const TroubleReport& report) {
    const LevelRule rule = ruleFor(report.level);
    // The prefix counts towards the 256 characters, so a long text loses its end and not its
    // severity.
    std::string text = cutToCharacters(rule.prefix + report.text, kMaxBoxChars);

    if (rule.logs && log_) log_->WriteTimedRecord(text);

    const bool critical = report.level == 5;
    if (critical) {
        // Added after the log write and after the cut, so the log line lacks this sentence and a
        // full-length text cannot push it out.
        text += "\t\t\n\nThe " + serverTitle_ +
                " cannot function and\n will terminate after you press the OK button.";
    }
    if (rule.box) presenter_.showBox(report.title, text, rule.icon);
    if (!critical) return std::nullopt;

    // The server ends whatever the answer; the caller runs its shutdown (a second
    // run finds nothing left) so a critical end is still an orderly one.
    presenter_.askExitQuestion();
    return kCriticalExitCode;
}
