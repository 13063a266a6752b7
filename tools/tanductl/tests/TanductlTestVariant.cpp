#include "idl/RpcTestLib.h"
#include "idl/TANDUServeLib.h"
#include "tools/tanductl/TanductlInterpreter.h"

// tanductl as built, knowing also the test server's classes, so its tests can drive a
// server that has a class with properties, events and refusals.
int main(int argc, char** argv) {
    return tanductl::RunMain(argc, argv,
                             {&TANDUServeLib::libraryInfo(), &RpcTestLib::libraryInfo()});
}
