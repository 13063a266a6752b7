/*
 * Takes the place of the file dialogs in tests: open and save requests share one queue, so a test
 * queues its answers in the order in which the code will ask.
 */
#pragma once

#include <QString>
#include <deque>
#include <vector>

#include "program/shell/FileChooser.h"

namespace shell::test {

// File dialogs answered from a script (then cancelled), every dialog kept.
class ScriptedFileChooser final : public FileChooser {
  public:
    struct Asked {
        bool save;
        FileChoice choice;
    };

    void scriptAnswer(const QString& file) { answers.push_back(file); }

    QString openFileName(const FileChoice& choice) override { return Answer(false, choice); }
    QString saveFileName(const FileChoice& choice) override { return Answer(true, choice); }

    std::deque<QString> answers;
    std::vector<Asked> asked;

  private:
    QString Answer(bool save, const FileChoice& choice) {
        // Kept before the script is looked at, so a request that ends as cancelled is on record
        // too.
        asked.push_back({save, choice});
        if (answers.empty()) return QString();
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

}  // namespace shell::test
