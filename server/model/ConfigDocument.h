#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "idl/TANDUServeLib.h"
#include "platform/text/UString.h"

class CTANDUBaseObj;

// Configuration documents: the settings of an object and all its descendants in one
// file. Little-endian header (magic 0xDEADBEAF, version 1, kind, format 0x0100,
// payload offset 14, second magic 0xDEADBEEF), then the serialised record collection.
//
// A save goes to a temporary file beside the target, every write checked, flushed,
// then renamed over it: a failed or interrupted save leaves the old document whole,
// and the objects stay dirty until the rename is done. An open checks the header, the
// payload offset, every record length and sum before anything changes.
class CConfigDocument {
  public:
    static constexpr std::uint32_t kMagic = 0xDEADBEAF;
    static constexpr std::uint32_t kSecondMagic = 0xDEADBEEF;
    static constexpr std::uint8_t kVersion = 1;
    static constexpr std::uint16_t kFormat = 0x0100;
    static constexpr std::uint16_t kPayloadOffset = 14;
    // What the header check (and the probe of a file's unit model) reads.
    static constexpr std::size_t kProbeBytes = 10;
    static constexpr std::size_t kHeaderBytes = 14;
    // Pieces in which a document goes to disk.
    static constexpr std::size_t kPieceSize = 4096;

    // Result of a save or open: code 0 for success, else the refusal's code and text.
    struct Result {
        Result() = default;
        Result(unsigned refusedCode, std::string text, platform::UString namedText = {})
            : code(refusedCode), message(std::move(text)), named(std::move(namedText)) {}

        unsigned code = 0;
        std::string message;
        // A refusal that names a path, in place of `message`.
        platform::UString named;
        bool ok() const { return code == 0; }
    };

    static std::array<std::uint8_t, kHeaderBytes> MakeHeader(std::uint8_t kind);
    // Magic, version, kind and format of the first 10 bytes; false for fewer bytes.
    static bool CheckDocumentHeader(std::span<const std::uint8_t> header);
    // Kind byte of a unit model's type id (0 for none) and back (ID_TANDUNone).
    static std::uint8_t KindOfType(TANDUServeLib::eObjectType type);
    static TANDUServeLib::eObjectType TypeOfKind(std::uint8_t kind);
    // The unit model a document file belongs to, from its first 10 bytes alone;
    // ID_TANDUNone for a file that cannot be read or is not a document.
    static TANDUServeLib::eObjectType ProbeDocumentType(const std::string& path);

    // The members SaveDocument and OpenDocument of an object; `name` empty uses the
    // object's document name. A name given becomes the object's document name only once
    // its document was written or read whole; a failure leaves the name as it was. An
    // open into a connected unit is an import: the values go to the unit, and the
    // object's document (its name and content) stays what it was.
    static Result Save(CTANDUBaseObj& object, platform::UStringView name);
    static Result Open(CTANDUBaseObj& object, platform::UStringView name, bool forChildren);
    // The path a document name gives: the rule of every path (platform::filePathOf), and
    // a full one, since the server's working folder is not the client's. An empty name
    // gives an empty path; a refusal names the text.
    static Result DocumentPath(platform::UStringView name, std::string& path);
    // Opens a document already read into memory (also what the fuzz target drives).
    static Result OpenBytes(CTANDUBaseObj& object, std::span<const std::uint8_t> bytes,
                            bool forChildren);

    // Replaces the file whole through a temporary file in its folder. False, with the
    // file untouched and no temporary file left, when that cannot be done. A symbolic
    // link is written through: its target is replaced and the link stays. Temporaries
    // that killed saves of the same file left behind are removed first.
    // `error`, when given, receives the system's reason of a failure (an errno value).
    static bool WriteFileAtomically(const std::string& name, std::span<const std::uint8_t> bytes,
                                    int* error = nullptr);
    // Called after each piece written to the temporary file with the bytes so far;
    // lets a test stop a process in the middle of a save.
    static void SetWriteObserver(std::function<void(std::size_t written)> observer);

  private:
    // The path of a save or open: `name` when given, else the object's own document
    // name (no name at all gives an empty path). Nothing of the object changes.
    static Result PathOf(CTANDUBaseObj& object, platform::UStringView name, std::string& path);
    static bool WriteAtomically(const std::string& name, std::span<const std::uint8_t> bytes,
                                int& error);
    // Reads the object's values from `bytes`; `import` leaves the object's document
    // as it was.
    static Result Load(CTANDUBaseObj& object, std::span<const std::uint8_t> bytes, bool forChildren,
                       bool import);
    static std::uint8_t KindOfObject(CTANDUBaseObj& object);
};
