#include "server/core/pnp/UsbfsIo.h"

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace PnpDevice {

namespace {

// One bulk transfer: the bytes moved, or -1 with errno set.
int bulk(int fd, unsigned endpoint, void* data, std::size_t length, unsigned timeoutMs) {
    usbdevfs_bulktransfer transfer{};
    transfer.ep = endpoint;
    transfer.len = static_cast<unsigned>(length);
    transfer.timeout = timeoutMs;
    transfer.data = data;
    int done;
    do {
        done = ::ioctl(fd, USBDEVFS_BULK, &transfer);
    } while (done < 0 && errno == EINTR);
    return done;
}

}  // namespace

std::unique_ptr<UsbfsIo> UsbfsIo::Open(const std::string& node, const UsbPipes& pipes) {
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    unsigned interface = static_cast<unsigned>(pipes.interfaceNumber);
    if (::ioctl(fd, USBDEVFS_CLAIMINTERFACE, &interface) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    return std::unique_ptr<UsbfsIo>(new UsbfsIo(fd, pipes));
}

UsbfsIo::~UsbfsIo() {
    unsigned interface = static_cast<unsigned>(pipes_.interfaceNumber);
    ::ioctl(fd_, USBDEVFS_RELEASEINTERFACE, &interface);
    ::close(fd_);
}

int UsbfsIo::Write(const std::uint8_t* data, std::size_t length) {
    const int done = bulk(fd_, pipes_.out, const_cast<std::uint8_t*>(data), length, kWriteLimitMs);
    if (done < 0) return errno;
    return static_cast<std::size_t>(done) == length ? 0 : EIO;
}

long UsbfsIo::Read(std::uint8_t* data, std::size_t length, int& error) {
    while (true) {
        if (woken_.exchange(false)) return kWoken;
        const int done = bulk(fd_, pipes_.in, data, length, kReadSliceMs);
        if (done >= 0) return done;
        // The slice passed with nothing sent: ask again.
        if (errno == ETIMEDOUT) continue;
        error = errno;
        return -1;
    }
}

}  // namespace PnpDevice
