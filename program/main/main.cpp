/*
 * Hands the arguments to OrvantaMain and returns its result as the exit code.
 */
#include "program/main/OrvantaStartup.h"

int main(int argc, char** argv) {
    return shell::OrvantaMain(argc, argv);
}
