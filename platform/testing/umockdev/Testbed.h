#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Opaque umockdev types, so users of the harness need no GLib headers.
struct _UMockdevTestbed;
struct _UMockdevIoctlData;
struct _UMockdevIoctlClient;

namespace platform::testing::umockdev {

// A piece of the calling process's memory that an ioctl handler sees: the ioctl's
// argument, or a buffer a pointer inside it points to. Reads see the caller's bytes
// as they were when the call arrived; writes reach the caller when the call
// completes. A copy shares the same piece, and a buffer may be kept past its call
// (a submitted URB, reaped later): writes to it then reach the caller with the call
// that hands it back (setPointer).
class IoctlBuffer {
  public:
    IoctlBuffer() = default;
    IoctlBuffer(const IoctlBuffer& other);
    IoctlBuffer& operator=(const IoctlBuffer& other);
    ~IoctlBuffer();

    // False for a null pointer (nothing to read or write).
    explicit operator bool() const { return data_ != nullptr; }
    std::size_t size() const;
    std::span<const std::uint8_t> bytes() const;
    // The address the caller knows this buffer by.
    std::uintptr_t clientAddress() const;

    void write(std::size_t offset, std::span<const std::uint8_t> bytes);
    template <class T>
    T read(std::size_t offset) const {
        T value{};
        std::span<const std::uint8_t> all = bytes();
        if (offset + sizeof(T) <= all.size()) std::memcpy(&value, all.data() + offset, sizeof(T));
        return value;
    }
    template <class T>
    void put(std::size_t offset, const T& value) {
        write(offset, std::span(reinterpret_cast<const std::uint8_t*>(&value), sizeof(T)));
    }

    // The `length` bytes the pointer stored at `offset` points to; an empty buffer
    // for a null pointer. Resolving the same offset again answers the same piece.
    IoctlBuffer resolve(std::size_t offset, std::size_t length);
    // Stores at `offset` a pointer to `target`, a buffer of an earlier call (the
    // URB a reap hands back); `target`'s pending writes go with this call.
    void setPointer(std::size_t offset, const IoctlBuffer& target);

  private:
    friend class IoctlCall;
    // Adopts the reference it is given, or takes one of its own.
    IoctlBuffer(_UMockdevIoctlData* data, bool adopt);
    _UMockdevIoctlData* data_ = nullptr;
};

// One ioctl (or read) a program under test made on a device node with a handler
// attached. The handler runs on the testbed's own thread while the caller waits.
class IoctlCall {
  public:
    explicit IoctlCall(_UMockdevIoctlClient* client, bool read = false);
    IoctlCall(const IoctlCall&) = delete;
    IoctlCall& operator=(const IoctlCall&) = delete;
    ~IoctlCall();

    unsigned long request() const;
    std::string devnode() const;
    // The open file the call came through: each open of the node is a client of its own.
    std::uintptr_t client() const { return reinterpret_cast<std::uintptr_t>(client_); }
    // A read() of the node rather than an ioctl: data() is the caller's buffer, and
    // succeed() takes the number of bytes read.
    bool isRead() const { return read_; }
    IoctlBuffer data();
    // The argument as the caller passed it (an integer, or the address of its data).
    std::uintptr_t argumentValue() const;
    // The `length` bytes the argument points to (what _IOC_SIZE of the request says,
    // or what the handler knows the structure to be).
    IoctlBuffer argument(std::size_t length);

    // The ioctl's return value and errno; a handler that answers true without
    // either succeeds with 0.
    void succeed(long result = 0);
    void fail(int error);
    bool completed() const { return completed_; }
    // Gives up the call uncompleted, for umockdev to complete as unhandled.
    void leave() { completed_ = true; }

  private:
    _UMockdevIoctlClient* client_;
    bool read_;
    IoctlBuffer argument_;
    bool resolved_ = false;
    bool completed_ = false;
};

// Answers true when it handled the call; false leaves an ioctl unhandled (ENOTTY) and
// a read to the node's plain file.
using IoctlHandler = std::function<bool(IoctlCall&)>;
// Told, on the testbed's thread, that a client (an open file, IoctlCall::client())
// closed the node.
using ClosedHandler = std::function<void(std::uintptr_t client)>;

// A umockdev test bed for the life of the object: a private sysfs and /dev that
// libudev, sysfs readers and device opens of this process (and of children that
// inherit its environment) see instead of the machine's. Needs the process to run
// with libumockdev-preload (vantorel_tests(... UMOCKDEV) sets it up). Make it
// before starting threads that read the environment: it sets UMOCKDEV_DIR.
class Testbed {
  public:
    Testbed();
    ~Testbed();
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    // Whether this process runs under the preload library.
    static bool inMockEnvironment();

    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Adds a device below `parent` (a sys path, or empty for the top) and sends its
    // "add" uevent; answers its sys path ("/sys/devices/..."). A "DEVNAME" property
    // ("/dev/hidraw0") makes its /dev node first, unless there is one (made with its
    // contents, or made pollable), a "dev" attribute ("241:0") its numbers. Attach a
    // node's handler before adding its device, or a program that opens the node on
    // hearing the "add" may get the plain file.
    std::string addDevice(const std::string& subsystem, const std::string& name,
                          const std::string& parent, const Pairs& attributes,
                          const Pairs& properties);
    void setAttribute(const std::string& sysPath, const std::string& name,
                      const std::string& value);
    void setBinaryAttribute(const std::string& sysPath, const std::string& name,
                            std::span<const std::uint8_t> value);
    // A symlink attribute (e.g. "driver"), relative to the device's directory.
    void setAttributeLink(const std::string& sysPath, const std::string& name,
                          const std::string& target);
    void setProperty(const std::string& sysPath, const std::string& name, const std::string& value);
    // Sends the device's "remove" uevent and removes it with everything below it
    // (devices below get no uevent of their own: remove them first for that).
    void removeDevice(const std::string& sysPath);
    // The device's folders go without a uevent, as when the event is lost.
    void removeDeviceUnseen(const std::string& sysPath);
    // Sends a uevent ("add", "remove", "change", ...) for the device to the udev
    // monitors of this process.
    void uevent(const std::string& sysPath, const std::string& action);

    // Calls to the node ("/dev/hidraw0"), ioctls and reads, go to `handler` on the
    // testbed's thread until detached; opens made before the attachment keep the plain
    // file. `closed` hears of each client that called once and closed the node since.
    void attachIoctl(const std::string& devnode, IoctlHandler handler, ClosedHandler closed = {});
    void detachIoctl(const std::string& devnode);

    // umockdev passes no poll() on: a node is a plain file, always readable. This makes
    // the node a pipe whose readability setReadable() decides, so a program polling the
    // node for events (and reading them through the handler) wakes only when told.
    // Make it before the node is opened.
    void makePollable(const std::string& devnode);
    void setReadable(const std::string& devnode, bool readable);

    // Runs `work` on the test bed's thread, where the ioctl handlers run, and waits for
    // it: changes to what handlers share need no lock that a handler could wait on.
    void run(const std::function<void()>& work);

    // The folder the fake sysfs and /dev live under.
    std::string rootDir() const;

  private:
    struct Loop;
    struct Pollable;
    _UMockdevTestbed* testbed_;
    std::unique_ptr<Loop> loop_;
    std::unique_ptr<Pollable> pollable_;
};

}  // namespace platform::testing::umockdev
