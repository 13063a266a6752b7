// The controls' tests share one offscreen application, made in main so that it is
// gone before the libraries' statics are torn down.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

#include "platform/testing/RunAllTests.h"
#include "program/shell/tests/ShellTestSupport.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    shell::testing::testHome();
    // Texts and pixel checks must not depend on the machine's language.
    QLocale::setDefault(QLocale::c());
    QApplication application(argc, argv);
    return platform::testing::runAllTests();
}
