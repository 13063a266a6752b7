#include "updater/core/AHardwareDatabase.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/text/Utf.h"
#include "updater/core/AXmlException.h"
#include "updater/core/AXmlResultError.h"
#include "updater/core/AtomicFileWriter.h"
#include "updater/core/AutomationText.h"
#include "updater/core/HardwareAttributes.h"

namespace {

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

pugi::xml_node appendNamed(pugi::xml_node parent, const char* element, const std::string& name) {
    pugi::xml_node child = parent.append_child(element);
    child.append_attribute(kName).set_value(name.c_str());
    return child;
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
    // A save writes the file back as it came: same encoding, same byte-order mark.
    pugi::xml_encoding encoding = pugi::encoding_utf8;
    bool byteOrderMark = false;
};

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
    if (!typeElement) typeElement = appendNamed(root, kHardwareType, type);
    pugi::xml_node maker = childNamed(typeElement, kManufacturer, manufacturer);
    if (!maker) maker = appendNamed(typeElement, kManufacturer, manufacturer);
    if (childNamed(maker, kModel, model)) throw AXmlException(AXmlException::modelExists);

    pugi::xml_node modelElement = appendNamed(maker, kModel, model);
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
        maker.remove_child(modelElement);
        if (!maker.first_child()) {
            typeElement.remove_child(maker);
            if (!typeElement.first_child()) typeElement.parent().remove_child(typeElement);
        }
    }
    Save(document);
}

void AHardwareDatabase::Load(Document& document) const {
    std::ifstream in(fileName_, std::ios::binary);
    if (!in) throw AXmlException(AXmlException::loadError);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw AXmlException(AXmlException::loadError);

    // Comments, processing instructions and the declaration are kept, so a save
    // writes them back; white space between elements is not.
    const pugi::xml_parse_result result =
        document.xml.load_buffer(bytes.data(), bytes.size(), pugi::parse_full, pugi::encoding_auto);
    if (!result) throw AXmlException(AXmlException::loadError);
    document.encoding = result.encoding;
    document.byteOrderMark = startsWithByteOrderMark(bytes);
}

void AHardwareDatabase::Save(Document& document) {
    StringWriter writer;
    unsigned flags = pugi::format_indent;
    if (document.byteOrderMark) flags |= pugi::format_write_bom;
    if (document.encoding == pugi::encoding_latin1) {
        // The writer's own ISO-8859-1 turns every other character into "?".
        document.xml.save(writer, "\t", flags, pugi::encoding_utf8);
        writer.bytes = latin1WithReferences(writer.bytes);
    } else {
        document.xml.save(writer, "\t", flags, document.encoding);
    }

    // A database reached through a link stays a link: the file it names is replaced.
    std::error_code error;
    std::filesystem::path target = std::filesystem::canonical(fileName_, error);
    if (error) target = fileName_;
    if (!updater::AtomicFileWriter::Replace(target, writer.bytes)) {
        throw AXmlException(AXmlException::saveError);
    }
    Enumerate();
}
