/*
 * Opens a pseudo-terminal, hands its master side to a serial SimSession and publishes the slave's
 * path for a client to open.
 */
#include "sim/unit/SimSerialPort.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

SimSerialPort::SimSerialPort(SimUnit& unit) : unit_(unit) {}

SimSerialPort::~SimSerialPort() {
    stop();
}

bool SimSerialPort::start() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    char name[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return false;
    }
    path_ = name;
    slaveFd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveFd_ >= 0) {
        // Raw mode keeps the terminal from echoing bytes or translating CR and LF, which would
        // corrupt binary frames.
        termios settings{};
        if (::tcgetattr(slaveFd_, &settings) == 0) {
            ::cfmakeraw(&settings);
            ::tcsetattr(slaveFd_, TCSANOW, &settings);
        }
    }
    // The session owns `master` from here on and closes it.
    session_ = std::make_shared<SimSession>(unit_, master, SimSession::Kind::kSerial);
    session_->start();
    return true;
}

void SimSerialPort::stop() {
    // Released before the slave closes, so stopping causes no hang-up on the master first.
    session_.reset();
    if (slaveFd_ >= 0) {
        ::close(slaveFd_);
        slaveFd_ = -1;
    }
}

}  // namespace sim
