#pragma once

#include <filesystem>
#include <vector>

#include "updater/core/AHardwareRecord.h"
#include "updater/core/AHardwareTypeNode.h"

// The user's database of devices, `hardware.xml`: HardwareList holds HardwareType
// elements, they hold Manufacturer elements, and those hold Model elements with a
// Name and fifteen values. Read into one flat sorted list and two trees; every
// change rewrites the file and reads it again.
//
// Failures are thrown: AXmlException (loadError, saveError, modelExists,
// modelNotFound) or AXmlResultError for a file that lacks a name or value or holds
// one that does not convert. A failed operation leaves the lists as they were. A
// change that was saved but could not be read back throws AXmlReadBackError.
// A save keeps the file's own layout; a file that is no well-formed XML, or nests
// elements below its models, is a load error and never written.
// Used from the user-interface thread only.
class AHardwareDatabase {
  public:
    // Reads nothing yet. A relative name is taken in the current folder at each
    // operation.
    explicit AHardwareDatabase(std::filesystem::path fileName);
    ~AHardwareDatabase();
    AHardwareDatabase(const AHardwareDatabase&) = delete;
    AHardwareDatabase& operator=(const AHardwareDatabase&) = delete;

    // Reads the file and rebuilds the three lists.
    void Enumerate();
    // Adds a Model for the record (its type and manufacturer are made when missing);
    // the new model is never a core item.
    void Add(const AHardwareRecord& record);
    // Rewrites the fifteen values of the model named by the record's three names.
    void Update(const AHardwareRecord& record);
    // Removes the model named by the record unless it is a core item, and a
    // manufacturer and type left empty by that.
    void Delete(const AHardwareRecord& record);

    // Deletes what saves of processes that died left beside the file.
    void RemoveLeftovers() const;

    const std::filesystem::path& fileName() const { return fileName_; }
    // Every model, sorted by type, manufacturer and model name (UTF-16 code units).
    const std::vector<AHardwareRecord>& records() const { return records_; }
    // Every type that has a model, with only the manufacturers that have one.
    const std::vector<AHardwareTypeNode>& allTypes() const { return allTypes_; }
    // The same tree of the models in the user's My Devices selection.
    const std::vector<AHardwareTypeNode>& myDeviceTypes() const { return myDeviceTypes_; }

  private:
    struct Document;

    void Load(Document& document) const;
    void Save(Document& document);
    // The file a save replaces.
    std::filesystem::path Target() const;

    std::filesystem::path fileName_;
    std::vector<AHardwareRecord> records_;
    std::vector<AHardwareTypeNode> allTypes_;
    std::vector<AHardwareTypeNode> myDeviceTypes_;
};
