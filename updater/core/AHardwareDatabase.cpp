#include "updater/core/AHardwareDatabase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/text/Utf.h"
#include "updater/core/AXmlException.h"
#include "updater/core/AXmlReadBackError.h"
#include "updater/core/AXmlReadOnlyError.h"
#include "updater/core/AXmlResultError.h"
#include "updater/core/AtomicFileWriter.h"
#include "updater/core/AutomationText.h"
#include "updater/core/HardwareAttributes.h"
#include "updater/core/HardwareXmlCheck.h"

namespace {

// Whether `file` is read-only for this process: no write permission for it, or none for
// anyone (root may write anything, but a file nobody may write is meant to stay).
bool isReadOnly(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return false;  // a new file: the save says
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
    return ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0 &&
           (errno == EACCES || errno == EROFS);
}

using platform::com::HRESULT;

constexpr char kHardwareList[] = "HardwareList";
constexpr char kHardwareType[] = "HardwareType";
constexpr char kManufacturer[] = "Manufacturer";
constexpr char kModel[] = "Model";
constexpr char kName[] = "Name";
constexpr char kCoreItem[] = "CoreItem";

// A name as it stands in the file. A name cannot hold U+0000: the file would keep
// only the part in front of it.
std::string fileText(const platform::UString& name) {
    if (name.find(u'\0') != platform::UString::npos) {
        throw AXmlResultError(platform::com::E_INVALIDARG, "A name holds the character U+0000");
    }
    return platform::utf16ToUtf8(name);
}

std::string describe(pugi::xml_node element) {
    std::string text = std::string("the ") + element.name() + " element";
    if (pugi::xml_attribute name = element.attribute(kName)) {
        text += std::string(" \"") + name.value() + '"';
    }
    return text;
}

pugi::xml_attribute attributeOf(pugi::xml_node element, const char* name) {
    pugi::xml_attribute attribute = element.attribute(name);
    if (!attribute) {
        throw AXmlResultError(platform::com::E_POINTER,
                              describe(element) + " has no attribute " + name);
    }
    return attribute;
}

platform::UString nameOf(pugi::xml_node element) {
    return platform::utf8ToUtf16(attributeOf(element, kName).value());
}

void throwIfFailed(HRESULT result, pugi::xml_node element, const char* name) {
    if (result != platform::com::S_OK) {
        throw AXmlResultError(
            result, describe(element) + " holds a value of " + name + " that does not convert");
    }
}

bool switchOf(pugi::xml_node element, const char* name) {
    bool value = false;
    throwIfFailed(updater::TextToBool(attributeOf(element, name).value(), value), element, name);
    return value;
}

AHardwareRecord readModel(pugi::xml_node element, const platform::UString& type,
                          const platform::UString& manufacturer) {
    AHardwareRecord record;
    record.type = type;
    record.manufacturer = manufacturer;
    record.model = nameOf(element);
    for (const updater::HardwareAttribute& attribute : updater::kHardwareAttributes) {
        if (attribute.integer != nullptr) {
            const char* text = attributeOf(element, attribute.name).value();
            throwIfFailed(updater::TextToInt32(text, record.*attribute.integer), element,
                          attribute.name);
        } else {
            record.*attribute.boolean = switchOf(element, attribute.name);
        }
    }
    return record;
}

void writeValue(pugi::xml_attribute attribute, const AHardwareRecord& record,
                const updater::HardwareAttribute& field) {
    if (field.integer != nullptr) {
        attribute.set_value(std::to_string(record.*field.integer).c_str());
    } else {
        attribute.set_value(record.*field.boolean ? "true" : "false");
    }
}

bool isElement(pugi::xml_node node) {
    return node.type() == pugi::node_element;
}

// The first child element `element` whose Name is `name`; a child without a Name is
// not it.
pugi::xml_node childNamed(pugi::xml_node parent, const char* element, const std::string& name) {
    for (pugi::xml_node child : parent.children(element)) {
        pugi::xml_attribute attribute = child.attribute(kName);
        if (isElement(child) && attribute && name == attribute.value()) return child;
    }
    return pugi::xml_node();
}

// White space only: the file's own layout between elements.
bool isBlank(pugi::xml_node node) {
    return node.type() == pugi::node_pcdata &&
           std::string_view(node.value()).find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The line break and indentation in front of an element, when the file puts it on a
// line of its own; empty otherwise.
std::string indentOf(pugi::xml_node element, const std::string& newline) {
    const pugi::xml_node before = element.previous_sibling();
    if (!isBlank(before)) return std::string();
    const std::string_view blank = before.value();
    const std::size_t lineEnd = blank.rfind('\n');
    if (lineEnd == std::string_view::npos) return std::string();
    return newline + std::string(blank.substr(lineEnd + 1));
}

pugi::xml_node lastElementOf(pugi::xml_node parent) {
    for (pugi::xml_node child = parent.last_child(); child; child = child.previous_sibling()) {
        if (isElement(child)) return child;
    }
    return pugi::xml_node();
}

bool holdsOnlyBlanks(pugi::xml_node parent) {
    for (pugi::xml_node child : parent.children()) {
        if (!isBlank(child)) return false;
    }
    return true;
}

// Removes a child with the layout in front of it.
void removeLaidOut(pugi::xml_node parent, pugi::xml_node child) {
    const pugi::xml_node before = child.previous_sibling();
    if (isBlank(before)) parent.remove_child(before);
    parent.remove_child(child);
}

bool isHardwareList(pugi::xml_node root) {
    return root && std::string_view(root.name()) == kHardwareList;
}

// The model named by the record's three names, looked for in every type and
// manufacturer of those names, in document order.
pugi::xml_node findModel(const pugi::xml_document& document, const AHardwareRecord& record) {
    const pugi::xml_node root = document.document_element();
    if (!isHardwareList(root)) return pugi::xml_node();
    const std::string type = fileText(record.type);
    const std::string manufacturer = fileText(record.manufacturer);
    const std::string model = fileText(record.model);
    const auto named = [](pugi::xml_node node, const std::string& name) {
        pugi::xml_attribute attribute = node.attribute(kName);
        return isElement(node) && attribute && name == attribute.value();
    };
    for (pugi::xml_node typeElement : root.children(kHardwareType)) {
        if (!named(typeElement, type)) continue;
        for (pugi::xml_node maker : typeElement.children(kManufacturer)) {
            if (!named(maker, manufacturer)) continue;
            for (pugi::xml_node modelElement : maker.children(kModel)) {
                if (named(modelElement, model)) return modelElement;
            }
        }
    }
    return pugi::xml_node();
}

template <typename Node>
void sortByName(std::vector<Node>& nodes) {
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const Node& a, const Node& b) { return a.name < b.name; });
}

bool startsWithByteOrderMark(const std::string& bytes) {
    static constexpr std::string_view kMarks[] = {
        std::string_view("\xEF\xBB\xBF", 3), std::string_view("\xFE\xFF", 2),
        std::string_view("\xFF\xFE", 2)};  // UTF-32 marks begin like these too
    for (std::string_view mark : kMarks) {
        if (bytes.compare(0, mark.size(), mark) == 0) return true;
    }
    return false;
}

// UTF-8 text (as the writer gives it) in ISO-8859-1. A character beyond it becomes a
// character reference: only names the updater wrote can hold one, and in an
// attribute value a reference reads back as the character.
std::string latin1WithReferences(std::string_view utf8) {
    std::string bytes;
    bytes.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::uint32_t code = length == 1 ? lead : lead & (0xFFu >> (length + 1));
        for (std::size_t i = 1; i < length && at + i < utf8.size(); ++i) {
            code = code << 6 | (static_cast<unsigned char>(utf8[at + i]) & 0x3Fu);
        }
        at += length;
        if (code <= 0xFF) {
            bytes += static_cast<char>(code);
        } else {
            bytes += "&#" + std::to_string(code) + ';';
        }
    }
    return bytes;
}

class StringWriter final : public pugi::xml_writer {
  public:
    void write(const void* data, std::size_t size) override {
        bytes.append(static_cast<const char*>(data), size);
    }
    std::string bytes;
};

}  // namespace

struct AHardwareDatabase::Document {
    pugi::xml_document xml;
    // A save writes the file back as it came: same encoding, same byte-order mark,
    // same layout; what it adds is laid out like what is there.
    pugi::xml_encoding encoding = pugi::encoding_utf8;
    bool byteOrderMark = false;
    std::string newline = "\n";
    std::string indentStep = "\t";

    // A new element `element` named `name` as the last element of `parent`.
    pugi::xml_node Append(pugi::xml_node parent, const char* element, const std::string& name) {
        pugi::xml_node child;
        const std::string parentIndent =
            parent == xml.document_element() ? newline : indentOf(parent, newline);
        if (!holdsOnlyBlanks(parent) || parentIndent.empty()) {
            const pugi::xml_node last = lastElementOf(parent);
            const std::string indent = last ? indentOf(last, newline) : std::string();
            // In front of the white space that closes the parent.
            const pugi::xml_node closing = parent.last_child();
            child = isBlank(closing) && last ? parent.insert_child_before(element, closing)
                                             : parent.append_child(element);
            if (!indent.empty()) {
                parent.insert_child_before(pugi::node_pcdata, child).set_value(indent.c_str());
            }
        } else {
            // The first child of an element on a line of its own: one step further in.
            while (parent.first_child()) parent.remove_child(parent.first_child());
            parent.append_child(pugi::node_pcdata).set_value((parentIndent + indentStep).c_str());
            child = parent.append_child(element);
            parent.append_child(pugi::node_pcdata).set_value(parentIndent.c_str());
        }
        child.append_attribute(kName).set_value(name.c_str());
        return child;
    }
};

namespace {

// Line ends the reading turned into LF become CR LF again, in the layout only.
void restoreCrLf(pugi::xml_node parent) {
    for (pugi::xml_node child : parent.children()) {
        if (isBlank(child)) {
            std::string text;
            for (const char c : std::string_view(child.value())) {
                if (c == '\n') text += '\r';
                text += c;
            }
            child.set_value(text.c_str());
        } else {
            restoreCrLf(child);  // no deeper than the check allows
        }
    }
}

}  // namespace

AHardwareDatabase::AHardwareDatabase(std::filesystem::path fileName)
    : fileName_(std::move(fileName)) {}

AHardwareDatabase::~AHardwareDatabase() = default;

void AHardwareDatabase::Enumerate() {
    Document document;
    Load(document);

    // Built aside and swapped in only when the whole file has been read, so a bad
    // file never leaves half lists behind.
    std::vector<AHardwareRecord> records;
    std::vector<AHardwareTypeNode> allTypes;
    std::vector<AHardwareTypeNode> myDeviceTypes;

    const pugi::xml_node root = document.xml.document_element();
    if (!root) throw AXmlResultError(platform::com::E_POINTER, "The file has no document element");
    // Comments and text between the elements are no part of the tree.
    for (pugi::xml_node typeElement : root.children()) {
        if (!isElement(typeElement)) continue;
        AHardwareTypeNode fullType{nameOf(typeElement), {}};
        AHardwareTypeNode myType{fullType.name, {}};
        for (pugi::xml_node maker : typeElement.children()) {
            if (!isElement(maker)) continue;
            AManufacturerNode fullMaker{nameOf(maker), {}};
            AManufacturerNode myMaker{fullMaker.name, {}};
            for (pugi::xml_node modelElement : maker.children()) {
                if (!isElement(modelElement)) continue;
                AHardwareRecord record = readModel(modelElement, fullType.name, fullMaker.name);
                if (record.MyDevices) myMaker.models.push_back(record);
                fullMaker.models.push_back(record);
                records.push_back(std::move(record));
            }
            const auto byModel = [](const AHardwareRecord& a, const AHardwareRecord& b) {
                return a.model < b.model;
            };
            std::stable_sort(fullMaker.models.begin(), fullMaker.models.end(), byModel);
            std::stable_sort(myMaker.models.begin(), myMaker.models.end(), byModel);
            if (!fullMaker.models.empty()) fullType.manufacturers.push_back(std::move(fullMaker));
            if (!myMaker.models.empty()) myType.manufacturers.push_back(std::move(myMaker));
        }
        sortByName(fullType.manufacturers);
        sortByName(myType.manufacturers);
        if (!fullType.manufacturers.empty()) allTypes.push_back(std::move(fullType));
        if (!myType.manufacturers.empty()) myDeviceTypes.push_back(std::move(myType));
    }
    sortByName(allTypes);
    sortByName(myDeviceTypes);
    std::stable_sort(records.begin(), records.end(),
                     [](const AHardwareRecord& a, const AHardwareRecord& b) {
                         if (a.type != b.type) return a.type < b.type;
                         if (a.manufacturer != b.manufacturer) {
                             return a.manufacturer < b.manufacturer;
                         }
                         return a.model < b.model;
                     });

    records_.swap(records);
    allTypes_.swap(allTypes);
    myDeviceTypes_.swap(myDeviceTypes);
}

void AHardwareDatabase::Add(const AHardwareRecord& record) {
    const std::string type = fileText(record.type);
    const std::string manufacturer = fileText(record.manufacturer);
    const std::string model = fileText(record.model);

    Document document;
    Load(document);
    pugi::xml_node root = document.xml.document_element();
    if (!root) throw AXmlResultError(platform::com::E_POINTER, "The file has no document element");

    // Names are compared as attribute values, never written into a query, so any
    // text a user types is a name like any other.
    pugi::xml_node typeElement;
    if (isHardwareList(root)) typeElement = childNamed(root, kHardwareType, type);
    if (!typeElement) typeElement = document.Append(root, kHardwareType, type);
    pugi::xml_node maker = childNamed(typeElement, kManufacturer, manufacturer);
    if (!maker) maker = document.Append(typeElement, kManufacturer, manufacturer);
    if (childNamed(maker, kModel, model)) throw AXmlException(AXmlException::modelExists);

    pugi::xml_node modelElement = document.Append(maker, kModel, model);
    AHardwareRecord written = record;
    written.CoreItem = false;  // only the shipped file has core items
    for (const updater::HardwareAttribute& field : updater::kHardwareAttributes) {
        writeValue(modelElement.append_attribute(field.name), written, field);
    }
    Save(document);
}

void AHardwareDatabase::Update(const AHardwareRecord& record) {
    Document document;
    Load(document);
    pugi::xml_node modelElement = findModel(document.xml, record);
    if (!modelElement) throw AXmlException(AXmlException::modelNotFound);
    for (const updater::HardwareAttribute& field : updater::kHardwareAttributes) {
        writeValue(attributeOf(modelElement, field.name), record, field);
    }
    Save(document);
}

void AHardwareDatabase::Delete(const AHardwareRecord& record) {
    Document document;
    Load(document);
    pugi::xml_node modelElement = findModel(document.xml, record);
    if (!modelElement) throw AXmlException(AXmlException::modelNotFound);
    pugi::xml_node maker = modelElement.parent();
    pugi::xml_node typeElement = maker.parent();
    // A core item stays, without a word; the file is saved all the same.
    if (!switchOf(modelElement, kCoreItem)) {
        removeLaidOut(maker, modelElement);
        if (holdsOnlyBlanks(maker)) {
            removeLaidOut(typeElement, maker);
            if (holdsOnlyBlanks(typeElement)) removeLaidOut(typeElement.parent(), typeElement);
        }
    }
    Save(document);
}

void AHardwareDatabase::Load(Document& document) const {
    std::ifstream in(fileName_, std::ios::binary);
    if (!in) throw AXmlException(AXmlException::loadError);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw AXmlException(AXmlException::loadError);

    // The parser forgives much that is no XML; what it would let through is refused
    // here, as is what no page reads, before anything could be written back.
    const updater::HardwareXmlCheck check = updater::CheckHardwareXml(bytes);
    if (!check.readable) throw AXmlException(AXmlException::loadError);

    // Everything is kept, white space and what stands around the document element
    // included, so a save writes back the file as it was laid out.
    constexpr unsigned kFlags = pugi::parse_full | pugi::parse_ws_pcdata | pugi::parse_fragment;
    const pugi::xml_parse_result result =
        document.xml.load_buffer(bytes.data(), bytes.size(), kFlags, pugi::encoding_auto);
    if (!result) throw AXmlException(AXmlException::loadError);
    document.encoding = result.encoding;
    document.byteOrderMark = startsWithByteOrderMark(bytes);
    if (check.crLf) {
        document.newline = "\r\n";
        restoreCrLf(document.xml);
    }
    // A level further in is what the document element's children are indented by.
    for (pugi::xml_node child : document.xml.document_element().children()) {
        if (!isElement(child)) continue;
        const std::string indent = indentOf(child, document.newline);
        if (indent.empty()) continue;
        document.indentStep = indent.substr(document.newline.size());
        break;
    }
}

std::filesystem::path AHardwareDatabase::Target() const {
    // A database reached through a link stays a link: the file it names is replaced.
    std::error_code error;
    std::filesystem::path target = std::filesystem::canonical(fileName_, error);
    if (error) target = fileName_;
    return target;
}

void AHardwareDatabase::RemoveLeftovers() const {
    updater::AtomicFileWriter::RemoveLeftovers(Target());
}

void AHardwareDatabase::Save(Document& document) {
    if (document.xml.first_child().type() != pugi::node_declaration) {
        pugi::xml_node declaration = document.xml.prepend_child(pugi::node_declaration);
        declaration.append_attribute("version").set_value("1.0");
        document.xml.insert_child_after(pugi::node_pcdata, declaration)
            .set_value(document.newline.c_str());
    }
    StringWriter writer;
    unsigned flags = pugi::format_raw;
    if (document.byteOrderMark) flags |= pugi::format_write_bom;
    if (document.encoding == pugi::encoding_latin1) {
        // The writer's own ISO-8859-1 turns every other character into "?".
        document.xml.save(writer, "", flags, pugi::encoding_utf8);
        writer.bytes = latin1WithReferences(writer.bytes);
    } else {
        document.xml.save(writer, "", flags, document.encoding);
    }

    // A read-only file is left as it is: replacing it would only need the folder's
    // permission, and would throw away what the user asked for.
    if (isReadOnly(Target())) throw AXmlReadOnlyError(Target());
    if (!updater::AtomicFileWriter::Replace(Target(), writer.bytes)) {
        throw AXmlException(AXmlException::saveError);
    }
    // The change is in the file now, whatever the reading back makes of it.
    try {
        Enumerate();
    } catch (const std::exception& error) {
        throw AXmlReadBackError(error.what());
    }
}
