// The main of every test program that needs nothing set up before its cases.
#include "platform/testing/RunAllTests.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return platform::testing::runAllTests();
}
