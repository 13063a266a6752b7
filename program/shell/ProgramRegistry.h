#pragma once

#include <QString>

#include "platform/registry/Registry.h"

namespace shell {

// The program's values in the settings store it shares with the server, under
// "Software\Vantorel\Orvanta" of the current user: FirstRun, LastDataPath and
// HELP_LANGUAGE. A key or value that cannot be read reads as its default.
class ProgramRegistry {
  public:
    static constexpr char kKey[] = "Software\\Vantorel\\Orvanta";
    // Where an installation of the earlier product line kept its data path.
    static constexpr char kOlderKey[] = "Software\\Vantorel\\Orvanta Software";

    explicit ProgramRegistry(platform::Registry& store);

    // False also when the key is missing.
    bool readFirstRun();
    // Written only when the key exists already.
    void writeFirstRun(bool value);

    // The value under kKey; when that is empty, the one under kOlderKey.
    QString ReadLastDataPath();
    void WriteLastDataPath(const QString& path);

    // "en" when absent.
    QString readHelpLanguage();
    void writeHelpLanguage(const QString& language);

  private:
    QString readText(const char* key, const char* name, const QString& fallback);

    platform::Registry& store_;
};

}  // namespace shell
