/*
 * Runs tanductl with TANDUServeLib as its only type library.
 */
#include "idl/TANDUServeLib.h"
#include "tools/tanductl/TanductlInterpreter.h"

int main(int argc, char** argv) {
    return tanductl::RunMain(argc, argv, {&TANDUServeLib::libraryInfo()});
}
