/*
 * Builds a fake sysfs and /dev through umockdev and lets a test answer the ioctls and reads that
 * programs make on its nodes. A background thread runs a GLib main loop; attaching a handler,
 * detaching it and releasing the test bed happen there, so the map of attached nodes needs no
 * lock. A call on a node arrives as a GLib signal, is wrapped in an IoctlCall, goes to the test's
 * handler and is completed or handed back to umockdev. Buffers are counted references to
 * umockdev's memory pieces. Pollable nodes work apart from the loop: they are FIFOs guarded by a
 * mutex.
 */
#include "platform/testing/umockdev/Testbed.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace platform::testing::umockdev {
namespace {

// Takes ownership of `error`, which may be null. The message is copied before the error is freed,
// because the throw leaves no later chance to free it.
[[noreturn]] void failWith(const std::string& what, GError* error) {
    std::string text = what;
    if (error) {
        text += ": ";
        text += error->message;
        g_error_free(error);
    }
    throw std::runtime_error(text);
}

// Turns {{"a", "1"}} into "a", "1", nullptr, the null-terminated form that
// umockdev_testbed_add_devicev() reads. The pointers borrow from `pairs`, which must outlive the
// result unchanged.
std::vector<const gchar*> flatten(const Testbed::Pairs& pairs) {
    std::vector<const gchar*> flat;
    for (const auto& [name, value] : pairs) {
        flat.push_back(name.c_str());
        flat.push_back(value.c_str());
    }
    flat.push_back(nullptr);
    return flat;
}

}  // namespace

// --- IoctlBuffer ---------------------------------------------------------------

IoctlBuffer::IoctlBuffer(_UMockdevIoctlData* data, bool adopt) : data_(data) {
    // An adopted reference is already counted for this object; a borrowed one needs a count of its
    // own, since the destructor drops one either way.
    if (data_ && !adopt) umockdev_ioctl_data_ref(data_);
}

IoctlBuffer::IoctlBuffer(const IoctlBuffer& other) : IoctlBuffer(other.data_, false) {}

IoctlBuffer& IoctlBuffer::operator=(const IoctlBuffer& other) {
    if (this != &other) {
        // The new piece is referenced before the old one is released: two handles may share one
        // piece, and releasing first could free it when the old handle held the last count.
        if (other.data_) umockdev_ioctl_data_ref(other.data_);
        if (data_) umockdev_ioctl_data_unref(data_);
        data_ = other.data_;
    }
    return *this;
}

IoctlBuffer::~IoctlBuffer() {
    if (data_) umockdev_ioctl_data_unref(data_);
}

std::size_t IoctlBuffer::size() const {
    return data_ ? static_cast<std::size_t>(data_->data_len) : 0;
}

std::span<const std::uint8_t> IoctlBuffer::bytes() const {
    // The span is a view into the piece, not a copy, so it must not be used after the last handle
    // to the piece is gone.
    if (!data_) return {};
    return {data_->data, static_cast<std::size_t>(data_->data_len)};
}

std::uintptr_t IoctlBuffer::clientAddress() const {
    return data_ ? data_->client_addr : 0;
}

void IoctlBuffer::write(std::size_t offset, std::span<const std::uint8_t> bytes) {
    // A write may end exactly at the end: with a size of 8, 4 bytes at offset 4 fit and 5 bytes
    // throw. An empty buffer refuses every write.
    if (!data_ || offset + bytes.size() > size())
        throw std::out_of_range("ioctl buffer write beyond its end");
    // update() marks the piece for writing back to the caller.
    umockdev_ioctl_data_update(data_, offset, const_cast<guint8*>(bytes.data()),
                               static_cast<gint>(bytes.size()));
}

IoctlBuffer IoctlBuffer::resolve(std::size_t offset, std::size_t length) {
    // A whole pointer must fit at `offset`: with 8-byte pointers and a size of 16, offset 8 works
    // and offset 9 gives an empty buffer. Unlike write(), this does not throw.
    if (!data_ || offset + sizeof(void*) > size()) return {};
    GError* error = nullptr;
    // This buffer keeps the piece too; the reference handed back is the caller's.
    UMockdevIoctlData* child = umockdev_ioctl_data_resolve(data_, offset, length, &error);
    if (error) failWith("cannot read the caller's memory", error);
    // A null child without an error becomes an empty buffer, which the handler can test with
    // operator bool.
    return IoctlBuffer(child, true);
}

void IoctlBuffer::setPointer(std::size_t offset, const IoctlBuffer& target) {
    // Both buffers must hold a piece, so this cannot be used to store a null pointer.
    if (!data_ || !target.data_ || offset + sizeof(void*) > size())
        throw std::out_of_range("ioctl pointer outside its buffer");
    umockdev_ioctl_data_set_ptr(data_, offset, target.data_);
}

// --- IoctlCall -----------------------------------------------------------------

IoctlCall::IoctlCall(_UMockdevIoctlClient* client, bool read) : client_(client), read_(read) {}

IoctlCall::~IoctlCall() {
    // The caller is blocked until its call is answered, so a call that nobody completed or left is
    // answered here with 0.
    if (!completed_) succeed(0);
}

unsigned long IoctlCall::request() const {
    return umockdev_ioctl_client_get_request(client_);
}

std::string IoctlCall::devnode() const {
    const gchar* node = umockdev_ioctl_client_get_devnode(client_);
    return node ? node : "";
}

std::uintptr_t IoctlCall::argumentValue() const {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client_);
    // An argument too short to hold a pointer-sized value reads as 0, the same as a real argument
    // of 0.
    if (!arg || arg->data_len < static_cast<gint>(sizeof(std::uintptr_t))) return 0;
    std::uintptr_t value = 0;
    std::memcpy(&value, arg->data, sizeof value);
    return value;
}

IoctlBuffer IoctlCall::data() {
    // A read's argument is the caller's buffer itself, not a pointer to it.
    return IoctlBuffer(umockdev_ioctl_client_get_arg(client_), false);
}

IoctlBuffer IoctlCall::argument(std::size_t length) {
    // Only the first successful call resolves; later ones get the same buffer whatever `length`
    // they pass. An empty result is remembered too, while an exception leaves `resolved_` false so
    // that the next call tries again.
    if (!resolved_) {
        IoctlBuffer holder(umockdev_ioctl_client_get_arg(client_), false);
        argument_ = holder.resolve(0, length);
        resolved_ = true;
    }
    return argument_;
}

void IoctlCall::succeed(long result) {
    // The first answer wins: umockdev is told once, and a later succeed() or fail() does nothing.
    if (completed_) return;
    completed_ = true;
    umockdev_ioctl_client_complete(client_, result, 0);
}

void IoctlCall::fail(int error) {
    if (completed_) return;
    completed_ = true;
    umockdev_ioctl_client_complete(client_, -1, error);
}

// --- Testbed -------------------------------------------------------------------

struct Testbed::Loop {
    struct Attached {
        UMockdevIoctlBase* base = nullptr;
        gulong signal = 0;
        gulong readSignal = 0;
        IoctlHandler handler;
        ClosedHandler closed;
        // The clients watched for closing, with their signal handler ids; each held.
        std::map<UMockdevIoctlClient*, gulong> clients;
    };

    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread thread;
    // Touched only on the loop's thread.
    std::map<std::string, std::unique_ptr<Attached>> attached;

    Loop() {
        // The thread starts in the constructor's body, when the members it uses are already
        // initialised.
        std::promise<void> running;
        thread = std::thread([this, &running] {
            // As the thread's default, this context receives the GLib sources that code on this
            // thread creates without naming a context, so their callbacks run here.
            g_main_context_push_thread_default(context);
            g_main_context_invoke(
                context,
                [](gpointer promise) -> gboolean {
                    static_cast<std::promise<void>*>(promise)->set_value();
                    return G_SOURCE_REMOVE;
                },
                &running);
            g_main_loop_run(loop);
            // Whatever was cancelled last still has its callbacks to run.
            while (g_main_context_iteration(context, FALSE)) {
            }
            g_main_context_pop_thread_default(context);
        });
        // `running` is a local that the thread refers to, so the constructor may not return before
        // the thread has set it.
        running.get_future().wait();
    }

    ~Loop() {
        // The thread uses the loop and the context until it ends, so both are released only after
        // the join.
        g_main_loop_quit(loop);
        thread.join();
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    // Runs `work` on the loop's thread and waits for it; exceptions come back here.
    void run(const std::function<void()>& work) {
        // On the loop's own thread, as when a handler calls this, queueing the work and waiting
        // would deadlock: the thread would wait for itself.
        if (std::this_thread::get_id() == thread.get_id()) {
            work();
            return;
        }
        // The job lives on the caller's stack. That works because run() does not return before the
        // promise is fulfilled.
        struct Job {
            const std::function<void()>* work;
            std::promise<void> done;
        } job{&work, {}};
        g_main_context_invoke(
            context,
            [](gpointer data) -> gboolean {
                auto* j = static_cast<Job*>(data);
                // An exception must not unwind through GLib's C frames, so it is stored in the
                // promise and thrown again by get() on the calling thread.
                try {
                    (*j->work)();
                    j->done.set_value();
                } catch (...) {
                    j->done.set_exception(std::current_exception());
                }
                return G_SOURCE_REMOVE;
            },
            &job);
        job.done.get_future().get();
    }

    // Runs on each change of a client's "connected" property and acts only once the client is
    // gone. The reference taken in watch() is dropped last, so the address given to `closed`
    // cannot belong to a newer client while the callback uses it.
    static void onConnectedChanged(GObject* object, GParamSpec*, gpointer data) {
        auto* entry = static_cast<Attached*>(data);
        auto* client = reinterpret_cast<UMockdevIoctlClient*>(object);
        if (umockdev_ioctl_client_get_connected(client)) return;
        auto found = entry->clients.find(client);
        if (found == entry->clients.end()) return;
        g_signal_handler_disconnect(client, found->second);
        entry->clients.erase(found);
        entry->closed(reinterpret_cast<std::uintptr_t>(client));
        g_object_unref(client);
    }

    static void watch(Attached& entry, UMockdevIoctlClient* client) {
        // Without a `closed` callback there is nobody to tell. A client already in the map is
        // skipped, so many calls through one open file still lead to a single notice.
        if (!entry.closed || entry.clients.count(client)) return;
        // The map holds raw pointers; this reference keeps the client alive until
        // onConnectedChanged() or detach() gives it up.
        g_object_ref(client);
        entry.clients[client] = g_signal_connect(client, "notify::connected",
                                                 G_CALLBACK(&Loop::onConnectedChanged), &entry);
    }

    static gboolean onRead(UMockdevIoctlBase* base, UMockdevIoctlClient* client, gpointer data) {
        return dispatch(base, client, data, true);
    }
    static gboolean onIoctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client, gpointer data) {
        return dispatch(base, client, data, false);
    }
    // Returning TRUE tells umockdev that the call was dealt with, FALSE that its default should
    // apply. The client is watched before the handler runs, so even a first call that fails leads
    // to a closing notice.
    static gboolean dispatch(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data,
                             bool read) {
        auto* entry = static_cast<Attached*>(data);
        watch(*entry, client);
        IoctlCall call(client, read);
        bool handled = false;
        try {
            handled = entry->handler(call);
        } catch (const std::exception& e) {
            g_printerr("ioctl handler of %s failed: %s\n", call.devnode().c_str(), e.what());
            // If the handler had already answered before it threw, this changes nothing and the
            // caller keeps that answer.
            call.fail(EIO);
            return TRUE;
        }
        // A handler that returned true without answering gets its 0 from the destructor of `call`.
        // One that answered but returned false still counts as having handled the call.
        if (handled || call.completed()) return TRUE;
        if (!read) {
            call.fail(ENOTTY);
            return TRUE;
        }
        // umockdev's own answer to an unhandled read: the caller reads the plain file.
        call.leave();
        return FALSE;
    }

    // Must run on the loop's thread, which owns `attached`. A node without a handler is ignored,
    // so attachIoctl() can call this unconditionally. Clients still open are dropped without a
    // call to `closed`.
    void detach(UMockdevTestbed* testbed, const std::string& devnode) {
        auto found = attached.find(devnode);
        if (found == attached.end()) return;
        umockdev_testbed_detach_ioctl(testbed, devnode.c_str(), nullptr);
        for (auto& [client, signal] : found->second->clients) {
            g_signal_handler_disconnect(client, signal);
            g_object_unref(client);
        }
        // The signal handlers carry a raw pointer to the entry, so they are disconnected before
        // the entry is destroyed.
        g_signal_handler_disconnect(found->second->base, found->second->signal);
        g_signal_handler_disconnect(found->second->base, found->second->readSignal);
        g_object_unref(found->second->base);
        // This comes last because `devnode` may refer to the key of this very entry, as it does
        // when called from ~Testbed(), and dies with it.
        attached.erase(found);
    }
};

// The pipes that stand for pollable nodes, by node; the test bed's end of each.
struct Testbed::Pollable {
    struct Pipe {
        int fd = -1;
        bool readable = false;
    };
    // Guards the map and the state of each pipe, since makePollable() and setReadable() run on
    // their caller's thread and not on the loop's.
    std::mutex mutex;
    std::map<std::string, Pipe> pipes;
    ~Pollable() {
        for (auto& [node, pipe] : pipes) ::close(pipe.fd);
    }
};

Testbed::Testbed() : pollable_(std::make_unique<Pollable>()) {
    // Checked before the test bed and the thread are made: a constructor that throws gets no
    // destructor call, and at this point there is nothing of either to release.
    if (!inMockEnvironment())
        throw std::runtime_error(
            "umockdev test bed outside the mock environment: run the test with "
            "LD_PRELOAD=libumockdev-preload.so.0 (ctest sets it for UMOCKDEV test programs)");
    testbed_ = umockdev_testbed_new();
    loop_ = std::make_unique<Loop>();
}

Testbed::~Testbed() {
    loop_->run([this] {
        while (!loop_->attached.empty()) loop_->detach(testbed_, loop_->attached.begin()->first);
        // The test bed's listeners live on this thread's context: it goes here too.
        g_object_unref(testbed_);
        testbed_ = nullptr;
    });
    // Ends and joins the thread only after the handlers and the test bed were released on it.
    loop_.reset();
}

bool Testbed::inMockEnvironment() {
    // umockdev_in_mock_environment() answers only once a test bed exists.
    const char* preload = std::getenv("LD_PRELOAD");
    // A substring search, because LD_PRELOAD may list several libraries or give a full path.
    return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

std::string Testbed::addDevice(const std::string& subsystem, const std::string& name,
                               const std::string& parent, const Pairs& attributes,
                               const Pairs& properties) {
    std::vector<const gchar*> attrs = flatten(attributes);
    std::vector<const gchar*> props = flatten(properties);
    // The test bed keeps the node's name but makes no node: an empty file serves, made
    // before the device's "add" goes out, as the kernel makes a node before udev tells
    // of it (a node made already, with contents or a handler, stays as it is).
    for (const auto& [key, value] : properties) {
        if (key != "DEVNAME") continue;
        // Both "hidraw0" and "/dev/hidraw0" lead to the node <root>/dev/hidraw0.
        std::string node = rootDir() + (value.starts_with("/dev/") ? value : "/dev/" + value);
        // Everything before the last slash is the folder, so a node such as /dev/input/event0 gets
        // its "input" folder made first.
        if (g_mkdir_with_parents(std::string(node, 0, node.rfind('/')).c_str(), 0755) != 0)
            throw std::runtime_error("cannot make the folder of the node " + node);
        // Without O_TRUNC, the contents of an existing file survive. Opening a node from
        // makePollable() for writing does not block, since the test bed holds the FIFO's reading
        // side open.
        const int fd = ::open(node.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("cannot make the node " + node);
        ::close(fd);
    }
    gchar* path = umockdev_testbed_add_devicev(
        testbed_, subsystem.c_str(), name.c_str(), parent.empty() ? nullptr : parent.c_str(),
        const_cast<gchar**>(attrs.data()), const_cast<gchar**>(props.data()));
    if (!path) throw std::runtime_error("cannot add device " + name);
    std::string result = path;
    g_free(path);
    return result;
}

void Testbed::setAttribute(const std::string& sysPath, const std::string& name,
                           const std::string& value) {
    umockdev_testbed_set_attribute(testbed_, sysPath.c_str(), name.c_str(), value.c_str());
}

void Testbed::setBinaryAttribute(const std::string& sysPath, const std::string& name,
                                 std::span<const std::uint8_t> value) {
    umockdev_testbed_set_attribute_binary(testbed_, sysPath.c_str(), name.c_str(),
                                          const_cast<guint8*>(value.data()),
                                          static_cast<gint>(value.size()));
}

void Testbed::setAttributeLink(const std::string& sysPath, const std::string& name,
                               const std::string& target) {
    umockdev_testbed_set_attribute_link(testbed_, sysPath.c_str(), name.c_str(), target.c_str());
}

void Testbed::setProperty(const std::string& sysPath, const std::string& name,
                          const std::string& value) {
    umockdev_testbed_set_property(testbed_, sysPath.c_str(), name.c_str(), value.c_str());
}

void Testbed::removeDevice(const std::string& sysPath) {
    // Adding announces itself; removing does not, so the pair would not match.
    umockdev_testbed_uevent(testbed_, sysPath.c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, sysPath.c_str());
}

void Testbed::removeDeviceUnseen(const std::string& sysPath) {
    umockdev_testbed_remove_device(testbed_, sysPath.c_str());
}

void Testbed::uevent(const std::string& sysPath, const std::string& action) {
    umockdev_testbed_uevent(testbed_, sysPath.c_str(), action.c_str());
}

void Testbed::attachIoctl(const std::string& devnode, IoctlHandler handler,
                          ClosedHandler closed) {
    loop_->run([&] {
        // An earlier handler of the node is replaced. It goes first, so if attaching the new one
        // fails the node is left with no handler.
        loop_->detach(testbed_, devnode);
        auto entry = std::make_unique<Loop::Attached>();
        entry->base = umockdev_ioctl_base_new();
        entry->handler = std::move(handler);
        entry->closed = std::move(closed);
        // The signals get the entry's heap address, which stays the same when the unique_ptr moves
        // into the map below.
        entry->signal =
            g_signal_connect(entry->base, "handle-ioctl", G_CALLBACK(&Loop::onIoctl), entry.get());
        entry->readSignal =
            g_signal_connect(entry->base, "handle-read", G_CALLBACK(&Loop::onRead), entry.get());
        GError* error = nullptr;
        if (!umockdev_testbed_attach_ioctl(testbed_, devnode.c_str(), entry->base, &error)) {
            // The entry is not in the map yet, so detach() would not find it and its parts are
            // released by hand. The exception reaches the caller of attachIoctl() through
            // Loop::run().
            g_signal_handler_disconnect(entry->base, entry->signal);
            g_signal_handler_disconnect(entry->base, entry->readSignal);
            g_object_unref(entry->base);
            failWith("cannot attach an ioctl handler to " + devnode, error);
        }
        loop_->attached[devnode] = std::move(entry);
    });
}

void Testbed::detachIoctl(const std::string& devnode) {
    loop_->run([&] { loop_->detach(testbed_, devnode); });
}

void Testbed::makePollable(const std::string& devnode) {
    const std::string node = rootDir() + devnode;
    std::lock_guard guard(pollable_->mutex);
    auto& pipe = pollable_->pipes[devnode];
    if (pipe.fd >= 0) ::close(pipe.fd);
    // Clearing the entry keeps a closed descriptor from being closed again should a step below
    // fail, and a new pipe starts out not readable.
    pipe = {};
    // Opened for reading and writing, a FIFO's open never waits for the other end.
    ::unlink(node.c_str());
    // mkfifo() refuses a path that exists, hence the unlink before it. The chain stops at the
    // first failing step, so errno still describes that step when the message is built.
    if (g_mkdir_with_parents(std::string(node, 0, node.rfind('/')).c_str(), 0755) != 0 ||
        ::mkfifo(node.c_str(), 0666) != 0 ||
        (pipe.fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) < 0)
        throw std::runtime_error("cannot make the pollable node " + node + ": " +
                                 std::strerror(errno));
}

void Testbed::setReadable(const std::string& devnode, bool readable) {
    std::lock_guard guard(pollable_->mutex);
    auto found = pollable_->pipes.find(devnode);
    // Skipping a repeated state keeps at most one byte in the pipe: two bytes from two calls with
    // true would leave the node readable after one call with false. A node that was never made
    // pollable is ignored.
    if (found == pollable_->pipes.end() || found->second.readable == readable) return;
    Pollable::Pipe& pipe = found->second;
    char byte = 0;
    // One byte in the pipe while readable: every poller sees it, none takes it.
    if (readable ? ::write(pipe.fd, &byte, 1) != 1 : ::read(pipe.fd, &byte, 1) != 1)
        throw std::runtime_error("cannot change the readability of " + devnode);
    // Updated only after the byte was moved, so after a failure the flag still matches the pipe.
    pipe.readable = readable;
}

void Testbed::run(const std::function<void()>& work) {
    loop_->run(work);
}

std::string Testbed::rootDir() const {
    // The returned string belongs to the caller, so it is copied and then freed; g_free() accepts
    // null.
    gchar* dir = umockdev_testbed_get_root_dir(testbed_);
    std::string result = dir ? dir : "";
    g_free(dir);
    return result;
}

}  // namespace platform::testing::umockdev
