#pragma once

// What the tests of the external-device editors share: a data folder holding both
// tables of one unit model, and scripted boxes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QWidget>
#include <memory>
#include <string>

#include "platform/widgets/testing/LayoutAudit.h"
#include "program/data/ExternalDeviceSchemas.h"
#include "program/data/ExternalDeviceTables.h"
#include "program/data/TableCursor.h"
#include "program/data/tests/DataTestSupport.h"
#include "program/shell/tests/ScriptedPresenter.h"
#include "program/shell/tests/ShellTestSupport.h"
#include "program/testing/GuiTestSupport.h"

namespace dialogs::test {

// The child of `form` named `name`, of type Widget; a failure when there is none.
template <class Widget>
Widget* Find(const QObject& form, const QString& name) {
    auto* widget = form.findChild<Widget*>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
}

// What a person finds wrong with `form` as it stands.
inline std::string LayoutFaultsOf(const QString& where, QWidget& form) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    platform::widgets::testing::SavePicture(where, form);
    return platform::widgets::testing::LayoutFaults(where, form).join(u'\n').toStdString();
}

// Every type the editor's type list offers, each with its own layout, audited.
inline std::string LayoutFaultsOfEachType(const QString& where, QWidget& form) {
    auto* type = form.findChild<QComboBox*>(QStringLiteral("cmbType"));
    if (type == nullptr) return "no type list";
    std::string found;
    for (int index = 0; index < type->count(); ++index) {
        type->setCurrentIndex(index);
        found += LayoutFaultsOf(where + QStringLiteral(", ") + type->itemText(index), form);
        if (!found.empty() && found.back() != '\n') found += '\n';
    }
    return found;
}

inline constexpr char kTypes2Sql[] =
    "INSERT INTO \"External Types\" (type, name, tag) VALUES (1, 'Video Codec', 'VCODEC'),"
    " (2, 'Sound Card', 'SCARD'), (3, 'Record/Playback', 'VCR'), (4, 'Amplifier', 'AMP'),"
    " (5, 'Microphone', 'MIC');";
inline constexpr char kTypes13Sql[] =
    "INSERT INTO \"ProExternalTypes\" (pro_type, pet_name, pet_tag) VALUES"
    " (1, 'Video Codec', 'VCODEC'), (2, 'Sound Card', 'SCARD'), (3, 'Record/Playback', 'VCR'),"
    " (4, 'Amplifier', 'AMP'), (5, 'Microphone', 'MIC'), (6, 'PTT Microphone', 'PTTMIC');";

class DeviceTablesFixture : public ::testing::Test {
  protected:
    DeviceTablesFixture() {
        shell::testing::application();
        shell::testing::installFolders(exe_.path());
        shell::testing::installBuiltResources();
    }

    // Both tables of a unit model in the data folder, opened as the program opens them.
    data::ExternalDeviceTables& Open(bool pro, const std::string& devicesSql,
                                     const std::string& typesSql) {
        const data::DeviceSchemaSet& set =
            pro ? data::ProExternalDeviceSet() : data::ExternalDeviceSet();
        data::testing::WriteTable(DataFolder(), set.devices, devicesSql);
        data::testing::WriteTable(DataFolder(), set.types, typesSql);
        tables_ = std::make_unique<data::ExternalDeviceTables>(
            data::ExternalDeviceTables::Settings{set, !pro}, DataFolder(), exe_.path() / "Db");
        tables_->open();
        return *tables_;
    }
    std::filesystem::path DataFolder() const { return exe_.path() / "Data"; }

    QStringList BoxTexts() const {
        QStringList texts;
        for (const auto& box : presenter_.boxes) texts << box.text;
        return texts;
    }

    data::testing::TempFolder exe_;
    std::unique_ptr<data::ExternalDeviceTables> tables_;
    shell::test::ScriptedPresenter presenter_;
};

}  // namespace dialogs::test
