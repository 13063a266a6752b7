/*
 * Reads and writes the program's few values in the settings store passed in by the caller, under
 * the current user's hive. Text reads go through readText(), which turns a failed read into the
 * caller's fallback. The store is held by reference and must outlive this object.
 */
#include "program/shell/ProgramRegistry.h"

namespace shell {
namespace {

constexpr platform::RegHive kHive = platform::RegHive::CurrentUser;

}  // namespace

ProgramRegistry::ProgramRegistry(platform::Registry& store) : store_(store) {}

QString ProgramRegistry::readText(const char* key, const char* name, const QString& fallback) {
    std::string text;
    if (store_.readString(kHive, key, name, text) != platform::RegResult::Success) return fallback;
    return QString::fromStdString(text);
}

bool ProgramRegistry::readFirstRun() {
    std::uint32_t value = 0;
    return store_.readDword(kHive, kKey, "FirstRun", value) == platform::RegResult::Success &&
           value != 0;
}

void ProgramRegistry::writeFirstRun(bool value) {
    // Opening the key first is what keeps a missing key from being written to.
    if (store_.openKey(kHive, kKey) != platform::RegResult::Success) return;
    store_.writeDword(kHive, kKey, "FirstRun", value ? 1 : 0);
}

QString ProgramRegistry::ReadLastDataPath() {
    // The empty fallback makes a missing value and a stored empty one look alike, so both lead to
    // the older key. Writes go to kKey alone, so a path once written there hides the older one.
    const QString path = readText(kKey, "LastDataPath", QString());
    if (!path.isEmpty()) return path;
    return readText(kOlderKey, "LastDataPath", QString());
}

void ProgramRegistry::WriteLastDataPath(const QString& path) {
    store_.writeString(kHive, kKey, "LastDataPath", path.toStdString());
}

QString ProgramRegistry::readHelpLanguage() {
    return readText(kKey, "HELP_LANGUAGE", QStringLiteral("en"));
}

void ProgramRegistry::writeHelpLanguage(const QString& language) {
    store_.writeString(kHive, kKey, "HELP_LANGUAGE", language.toStdString());
}

}  // namespace shell
