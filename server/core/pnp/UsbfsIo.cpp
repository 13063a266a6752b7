#include "server/core/pnp/UsbfsIo.h"

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <thread>
#include <utility>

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

// The one claimed interface of a device node that this process's openers share, with
// the reader that hands each IN transfer to all of them. It lives as long as an opener
// holds it; a link whose reader ended (the device failed or went) is not handed out
// again.
class UsbfsLink {
  public:
    static std::shared_ptr<UsbfsLink> Get(const std::string& node, const UsbPipes& pipes,
                                          std::string& failure) {
        static std::mutex registryMutex;
        static std::map<std::pair<std::string, int>, std::weak_ptr<UsbfsLink>> registry;
        std::lock_guard lock(registryMutex);
        const auto key = std::make_pair(node, pipes.interfaceNumber);
        if (auto known = registry[key].lock(); known && !known->ended_) return known;
        const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            failure = "cannot open " + node;
            errno = error;
            return nullptr;
        }
        unsigned interface = static_cast<unsigned>(pipes.interfaceNumber);
        if (::ioctl(fd, USBDEVFS_CLAIMINTERFACE, &interface) != 0) {
            const int error = errno;
            ::close(fd);
            failure =
                "cannot claim interface " + std::to_string(pipes.interfaceNumber) + " of " + node;
            errno = error;
            return nullptr;
        }
        std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
        auto link = std::shared_ptr<UsbfsLink>(new UsbfsLink(node, fd, pipes));
        registry[key] = link;
        return link;
    }

    ~UsbfsLink() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        unsigned interface = static_cast<unsigned>(pipes_.interfaceNumber);
        ::ioctl(fd_, USBDEVFS_RELEASEINTERFACE, &interface);
        ::close(fd_);
    }
    UsbfsLink(const UsbfsLink&) = delete;
    UsbfsLink& operator=(const UsbfsLink&) = delete;

    void attach(UsbfsIo* opener) {
        std::lock_guard lock(mutex_);
        openers_.push_back(opener);
        if (!reader_.joinable()) reader_ = std::thread([this] { read(); });
    }
    void detach(UsbfsIo* opener) {
        std::lock_guard lock(mutex_);
        std::erase(openers_, opener);
    }

    int write(const std::uint8_t* data, std::size_t length) {
        const int done =
            bulk(fd_, pipes_.out, const_cast<std::uint8_t*>(data), length, UsbfsIo::kWriteLimitMs);
        const int error = done < 0 ? errno : 0;
        note(done, error, pipes_.out);
        if (done < 0) return error;
        return static_cast<std::size_t>(done) == length ? 0 : EIO;
    }
    // Why the first transfer after the claim failed on an endpoint that had moved nothing.
    std::string firstFailure() const {
        std::lock_guard lock(mutex_);
        return firstFailure_;
    }

  private:
    UsbfsLink(std::string node, int fd, const UsbPipes& pipes)
        : node_(std::move(node)), fd_(fd), pipes_(pipes) {}

    // Every transfer's outcome (`done` bytes, or -1 with `error`): the first failure on
    // an endpoint that has not moved anything yet is kept, with the endpoint and the node
    // it was tried on. Each direction counts alone: a write that went does not make the
    // first read's failure any less telling.
    void note(int done, int error, std::uint8_t endpoint) {
        std::lock_guard lock(mutex_);
        bool& moved = endpoint == pipes_.in ? inMoved_ : outMoved_;
        if (done >= 0) {
            moved = true;
            return;
        }
        if (moved || !firstFailure_.empty()) return;
        char step[160];
        std::snprintf(step, sizeof step,
                      "the first transfer on endpoint 0x%02X of interface %d of %s failed",
                      endpoint, pipes_.interfaceNumber, node_.c_str());
        firstFailure_ = OpenFailure{step, error}.Text();
    }

    void read() {
        std::vector<std::uint8_t> packet(UsbfsIo::TransferBytes(pipes_));
        // The bytes of a block begun in an earlier packet.
        std::vector<std::uint8_t> begun;
        while (!stop_) {
            const int done =
                bulk(fd_, pipes_.in, packet.data(), packet.size(), UsbfsIo::kReadSliceMs);
            // The slice passed with nothing sent: ask again.
            if (done < 0 && errno == ETIMEDOUT) continue;
            const int error = done < 0 ? errno : 0;
            note(done, error, pipes_.in);
            std::vector<UsbfsIo::Block> blocks;
            if (done < 0) {
                blocks.push_back({{}, error});
                ended_ = true;
            } else {
                begun.insert(begun.end(), packet.begin(), packet.begin() + done);
                std::size_t at = 0;
                for (; at + UsbfsIo::kBlockBytes <= begun.size(); at += UsbfsIo::kBlockBytes) {
                    blocks.push_back(
                        {{begun.begin() + static_cast<long>(at),
                          begun.begin() + static_cast<long>(at + UsbfsIo::kBlockBytes)},
                         0});
                }
                begun.erase(begun.begin(), begun.begin() + static_cast<long>(at));
            }
            if (blocks.empty()) continue;  // an empty packet, or a block not yet whole
            {
                std::lock_guard lock(mutex_);
                for (UsbfsIo* opener : openers_) {
                    for (const auto& block : blocks) opener->take(block);
                }
            }
            if (ended_) return;
        }
    }

    const std::string node_;
    const int fd_;
    const UsbPipes pipes_;
    mutable std::mutex mutex_;
    bool inMoved_ = false;      // under mutex_
    bool outMoved_ = false;     // under mutex_
    std::string firstFailure_;  // under mutex_
    std::vector<UsbfsIo*> openers_;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
};

std::size_t UsbfsIo::TransferBytes(const UsbPipes& pipes) {
    return pipes.inPacketBytes != 0 ? pipes.inPacketBytes : kBlockBytes;
}

std::unique_ptr<UsbfsIo> UsbfsIo::Open(const std::string& node, const UsbPipes& pipes,
                                       std::string* failure) {
    std::string failed;
    auto link = UsbfsLink::Get(node, pipes, failed);
    if (!link) {
        const int error = errno;
        if (failure != nullptr) *failure = failed;
        errno = error;
        return nullptr;
    }
    auto opened = std::unique_ptr<UsbfsIo>(new UsbfsIo(link));
    link->attach(opened.get());
    return opened;
}

UsbfsIo::~UsbfsIo() {
    link_->detach(this);
}

int UsbfsIo::Write(const std::uint8_t* data, std::size_t length) {
    return link_->write(data, length);
}

void UsbfsIo::take(Block block) {
    {
        std::lock_guard lock(mutex_);
        if (blocks_.size() >= kKeptBlocks) blocks_.pop_front();
        blocks_.push_back(std::move(block));
    }
    ready_.notify_all();
}

std::string UsbfsIo::FirstTransferFailure() const {
    return link_->firstFailure();
}

void UsbfsIo::Wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    ready_.notify_all();
}

long UsbfsIo::Read(std::uint8_t* data, std::size_t length, int& error) {
    std::unique_lock lock(mutex_);
    // Waits for the device, however long it stays silent: the reader's own wait.
    ready_.wait(lock, [this] { return woken_ || !blocks_.empty(); });
    if (woken_) {
        woken_ = false;
        return kWoken;
    }
    Block block = std::move(blocks_.front());
    blocks_.pop_front();
    if (block.error != 0) {
        // What ended the link ends every later read too.
        blocks_.push_front(block);
        error = block.error;
        return -1;
    }
    std::copy_n(block.bytes.begin(), std::min(length, block.bytes.size()), data);
    return static_cast<long>(block.bytes.size());
}

}  // namespace PnpDevice
