#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "usblib/usb/CUsbTreeClass.h"
#include "usblib/usb/UsbNodeRecord.h"

namespace usb {

enum class UsbStringKind {
    Manufacturer = 1,
    Product = 2,
    SerialNumber = 3,
    Configuration = 4,
    Interface = 5
};

// The machine's USB host controllers, hubs and devices, built from the hub driver's
// requests. Every device port gets a location name that stays while the device
// stays on the port, whatever mode it re-enumerates in. The tree is locked; readers
// get copies of node records.
class CUsbTree {
  public:
    explicit CUsbTree(sys::IUsbHost& host);
    virtual ~CUsbTree();
    CUsbTree(const CUsbTree&) = delete;
    CUsbTree& operator=(const CUsbTree&) = delete;

    // Lets the tree's classes hear arrivals and removals. The most-derived owner
    // calls it once it is fully built, so no event meets a half-made object.
    void Start();

    void Rebuild();
    bool FindByLocation(const std::string& name, UsbNodeRecord& record) const;
    bool FindByPath(const std::string& path, UsbNodeRecord& record) const;
    // A name without "." becomes the location of the device that owns `path`; a
    // device not yet placed (its arrival still on the way to the tree) is placed now.
    bool ResolveName(const std::string& path, std::string& name);
    bool GetString(const UsbNodeRecord& record, UsbStringKind kind, std::uint8_t interfaceNumber,
                   std::uint16_t language, platform::UString& text) const;
    bool GetDeviceVersion(const std::string& path, std::uint16_t& version) const;
    bool CyclePort(const UsbNodeRecord& record);

    // What the tree's own classes list, for the owner of the tree. Kept apart from
    // the owner's other device classes: a USB device interface of the maker's looks
    // like a DFU device path and must not be taken for one.
    virtual void OnTreeDeviceAdded(std::string& name, const std::string& path);
    virtual void OnTreeDeviceRemoved(const std::string& name, const std::string& path);
    // A device was placed on a port during a pass started by an arrival of the
    // maker's; `arriving` tells the arriving device from those merely passed on the
    // way (which are reported too).
    virtual void DeviceFoundOnPort(const std::string& locationName, bool arriving);

    // Called by the tree's classes on their monitor threads.
    void OnTreeArrival(TreeClassKind kind, const std::string& path);
    void OnTreeRemoval(const std::string& path);

    // Every record, depth first (tests and diagnostics).
    std::vector<UsbNodeRecord> Snapshot() const;
    CUsbDeviceClass& UsbDeviceClass() { return *devices_; }

  protected:
    sys::IUsbHost& host() const { return host_; }
    // Ends the three classes' monitor threads; an owner that overrides the reports
    // calls it first in its destructor.
    void StopTreeMonitors();

  private:
    struct Node;
    struct Pass;

    void addHostControllers(Pass& pass);
    void addHostController(Pass& pass, const std::string& name);
    // The root hub reached through one name of the controller.
    void addRootHub(Pass& pass, Node& controller, const std::string& controllerName);
    // The root hubs of every name of the controller (USB 2 and USB 3 ones may share it).
    void addRootHubs(Pass& pass, Node& controller);
    void enumeratePorts(Pass& pass, Node& hub);
    Node& place(Node& parent, UsbNodeRecord record);
    void readConfiguration(UsbNodeRecord& record);
    // The configuration and texts of a placed device, read again from what it shows now.
    void refreshConfiguration(UsbNodeRecord& record);

    std::optional<std::string> instanceDriverKey(sys::DevNode node) const;
    std::optional<platform::UString> descriptionByDriverKey(const std::string& driverKey) const;
    Node* findByDriverKey(const std::string& driverKey) const;
    Node* findByRecordPath(const std::string& path) const;
    std::string nameFromDriverKey(const std::string& driverKey);
    void finish(Pass& pass);
    bool placeOwnerOf(const std::string& path);

    // Device nodes between an interface and a known hub: collection, interface,
    // device, and hubs plugged in at the same moment.
    static constexpr int kMaxPlacementDepth = 8;

    sys::IUsbHost& host_;
    mutable std::recursive_mutex mutex_;
    std::unique_ptr<Node> root_;
    std::unique_ptr<CUsbHostControllerClass> controllers_;
    std::unique_ptr<CUsbHubClass> hubs_;
    std::unique_ptr<CUsbDeviceClass> devices_;
};

}  // namespace usb
