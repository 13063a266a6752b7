#!/usr/bin/env python3
"""Checks that typelibgen.py refuses malformed descriptions with a clear message and
accepts the project's own library."""

import sys
import tempfile
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, str(Path(__file__).resolve().parent))
import typelibgen  # noqa: E402

HEAD = """library Lib {00000000-0000-0000-0000-000000000001} 1.0
appid {00000000-0000-0000-0000-000000000002} App App.EXE
enum EColour
    RED = 1
end
interface IBase {00000000-0000-0000-0000-000000000010} : IDispatch
    1 get Id: long
end
"""

def layer(header, cls):
    """Where the generated layer cls starts in the header, and its member lines."""
    start = header.index(f"class {cls} : public Base {{")
    return start, header[start:header.index("\n    // The DISPIDs", start)].splitlines()[4:]


# (what, description after HEAD, part of the expected message)
BAD = [
    ("dispid reused along the chain",
     "interface IItem {00000000-0000-0000-0000-000000000011} : IBase\n    1 method Other()\nend\n",
     "DISPID 1 names Other and Id"),
    ("member with two dispids",
     "interface IItem {00000000-0000-0000-0000-000000000011} : IBase\n"
     "    2 get Id2: long\n    3 put Id2: long\nend\n",
     "Id2 has DISPIDs"),
    ("get answered twice",
     "interface IItem {00000000-0000-0000-0000-000000000011} : IBase\n"
     "    2 get A: long\n    2 get A: long\nend\n",
     "is answered twice"),
    ("address returned by a method",
     "interface IItem {00000000-0000-0000-0000-000000000011} : IBase\n    2 method A(): IPV4\nend\n",
     "only a property holds an IPV4 address"),
    ("unknown type",
     "interface IItem {00000000-0000-0000-0000-000000000011} : IBase\n    2 get A: double\nend\n",
     "unknown type double"),
    ("optional before required",
     "interface IItem {00000000-0000-0000-0000-000000000011} : IBase\n"
     "    2 method A(X: short = 1, Y: short)\nend\n",
     "optional parameters must come last"),
    ("default not in the enumeration",
     "interface IItem {00000000-0000-0000-0000-000000000011} : IBase\n"
     "    2 method A(X: EColour = BLUE)\nend\n",
     "BLUE is no value of EColour"),
    ("enumerator in two enumerations",
     "enum EOther\n    RED = 2\nend\n",
     "RED is already a name of EColour"),
    ("base declared later",
     "interface IItem {00000000-0000-0000-0000-000000000011} : ILater\nend\n"
     "interface ILater {00000000-0000-0000-0000-000000000012} : IDispatch\nend\n",
     "base ILater must come before IItem"),
    ("two interfaces with one IID",
     "interface IItem {00000000-0000-0000-0000-000000000010} : IDispatch\nend\n",
     "has the IID of IBase"),
    ("registration of an unknown class",
     "register Nothing App.Nothing\n",
     "no coclass Nothing"),
    ("coclass with an event interface as default",
     "events _IEvents {00000000-0000-0000-0000-000000000013}\n    1 Changed()\nend\n"
     "coclass Item {00000000-0000-0000-0000-000000000014} _IEvents\n",
     "_IEvents is no dual interface"),
    ("out parameter on an event",
     "events _IEvents {00000000-0000-0000-0000-000000000013}\n    1 Changed(out X: long)\nend\n",
     "events take no out parameters"),
    ("record field of an object type",
     "record SBad\n    Item: IBase\nend\n",
     "not allowed in a record"),
    ("malformed GUID",
     "interface IItem {00000000-0000-0000-000000000011} : IBase\nend\n",
     "expected 'interface Name {IID} : Base'"),
    ("block without end",
     "enum EOpen\n    A = 1\n",
     "has no 'end'"),
    ("in/out value on a put",
     "interface IItem {00000000-0000-0000-0000-000000000011} : IBase\n"
     "    2 put A: inout long\nend\n",
     "only a get takes its value in and out"),
    ("in/out value on a method",
     "interface IItem {00000000-0000-0000-0000-000000000011} : IBase\n"
     "    2 method A(): inout long\nend\n",
     "only a get takes its value in and out"),
    ("in/out object value",
     "interface IItem {00000000-0000-0000-0000-000000000011} : IBase\n"
     "    2 get A: inout IBase\nend\n",
     "cannot be passed in and out"),
    ("array of unsigned numbers in a record",
     "record SBad\n    Sizes: ULONG[4]\nend\n",
     "ULONG fields are single values"),
    ("negative default of an unsigned parameter",
     "interface IItem {00000000-0000-0000-0000-000000000011} : IBase\n"
     "    2 method A(X: ULONG = -1)\nend\n",
     "-1 does not fit ULONG"),
    ("byte default past 255",
     "interface IItem {00000000-0000-0000-0000-000000000011} : IBase\n"
     "    2 method A(X: BYTE = 256)\nend\n",
     "256 does not fit BYTE"),
    ("parameter named like a C++ keyword",
     "interface IItem {00000000-0000-0000-0000-000000000011} : IBase\n"
     "    2 method A(delete: short)\nend\n",
     "reserved in C++"),
]


def check(text):
    """The description's checked model."""
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "lib.typelib"
        path.write_text(text, encoding="utf-8")
        model = typelibgen.Model(typelibgen.parse(str(path)), str(path))
        model.check()
        return model


class DescriptionChecks(unittest.TestCase):
    def test_refuses_malformed_descriptions(self):
        for what, body, message in BAD:
            with self.subTest(what):
                with self.assertRaises(typelibgen.DescriptionError) as caught:
                    check(HEAD + body)
                self.assertIn(message, str(caught.exception))
                self.assertIn("lib.typelib:", str(caught.exception), "names the file and line")

    def test_accepts_the_libraries_of_the_project(self):
        root = Path(__file__).resolve().parent.parent
        for name in ("TANDUServeLib.typelib", "tests/TestLib.typelib"):
            with self.subTest(name):
                lib = typelibgen.parse(str(root / name))
                typelibgen.Model(lib, name).check()

    def test_unsigned_types_and_in_out_get(self):
        lib_text = HEAD + (
            "record SCell\n    Size: ULONG\n    Tag: BYTE\nend\n"
            "interface IItem {00000000-0000-0000-0000-000000000011} : IBase\n"
            "    2 get Port: ULONG\n"
            "    3 get Fill(Rows: short = 1): inout SCell\n"
            "    4 prop Flags(Mask: BYTE = 255): BYTE\nend\n")
        model = check(lib_text)
        item = next(i for i in model.lib.interfaces if i.name == "IItem")
        fill = next(m for m in item.members if m.name == "Fill")
        self.assertEqual((fill.kind, fill.type, fill.value_inout), ("get", "SCell", True))
        emitter = typelibgen.Emitter(model)
        header = emitter.header()
        self.assertIn("get_Port(std::uint32_t* value)", header)
        self.assertIn("get_Fill(std::int16_t Rows, SCell* value)", header)
        self.assertIn("put_Flags(std::uint8_t Mask, std::uint8_t value)", header)
        self.assertIn('{"value", "SCell", ParamDirection::InOut, false, ""}', emitter.source())

    def test_row_members(self):
        """Each property a row can hold (a number, an enumeration, a text or on/off without
        parameters; an address alone or by its index) is answered through the row of its
        DISPID, along the chain above its root; members with other parameters, objects and
        methods are left out."""
        lib_text = HEAD + (
            "interface IItem {00000000-0000-0000-0000-000000000011} : IBase\n"
            "    2 prop Level: short\n"
            "    3 get Label: BSTR\n"
            "    4 prop Colour: EColour\n"
            "    5 prop Slot(Index: short): short\n"
            "    6 prop Ready: VARIANT_BOOL\n"
            "    7 method Go()\n"
            "    8 get Parent: IDispatch\n"
            "    10 get Fill: inout long\n"
            "end\n"
            "interface ISub {00000000-0000-0000-0000-000000000012} : IItem\n"
            "    9 put Note: BSTR\n"
            "    11 prop Host: IPV4\n"
            "    12 prop Filter(Index: short): IPV4\n"
            "    13 get Route(Index: short, Hop: short): IPV4\n"
            "end\n")
        header = typelibgen.Emitter(check(lib_text)).header()
        start, members = layer(header, "ISub::RowMembers")
        self.assertEqual(members, [
            "    HRESULT get_Level(std::int16_t* value) override { return this->GetRow(Dispid::Level, value); }",
            "    HRESULT put_Level(std::int16_t value) override { return this->PutRow(Dispid::Level, value); }",
            "    HRESULT get_Label(UString* value) override { return this->GetTextRow(Dispid::Label, value); }",
            "    HRESULT get_Colour(EColour* value) override { return this->GetRow(Dispid::Colour, value); }",
            "    HRESULT put_Colour(EColour value) override { return this->PutRow(Dispid::Colour, value); }",
            "    HRESULT get_Ready(VariantBool* value) override { return this->GetOnOffRow(Dispid::Ready, value); }",
            "    HRESULT put_Ready(VariantBool value) override { return this->PutOnOffRow(Dispid::Ready, value); }",
            "    HRESULT put_Note(const UString& value) override { return this->PutTextRow(Dispid::Note, value); }",
            "    HRESULT get_Host(UString* value) override { return this->GetAddressRow(Dispid::Host, value); }",
            "    HRESULT put_Host(const UString& value) override { return this->PutAddressRow(Dispid::Host, value); }",
            "    HRESULT get_Filter(std::int16_t Index, UString* value) override { return this->GetAddressRow(Dispid::Filter, value, Index); }",
            "    HRESULT put_Filter(std::int16_t Index, const UString& value) override { return this->PutAddressRow(Dispid::Filter, value, Index); }",
        ])
        left = header[header.index("static std::vector<DispId> LeftToRows()", start):]
        left = left[:left.index("return ids;")]
        self.assertIn(
            "        if (std::is_same_v<decltype(&T::get_Level), decltype(&RowMembers::get_Level)> ||\n"
            "            std::is_same_v<decltype(&T::put_Level), decltype(&RowMembers::put_Level)>)\n"
            "            ids.push_back(Dispid::Level);\n", left)
        self.assertIn(
            "        if (std::is_same_v<decltype(&T::put_Note), decltype(&RowMembers::put_Note)>)\n"
            "            ids.push_back(Dispid::Note);\n", left)
        self.assertEqual(left.count("ids.push_back"), 7)
        # Clients see an address as the text it travels as.
        self.assertIn("get_Route(std::int16_t Index, std::int16_t Hop, UString* value) = 0;", header)
        # The root's members are the object's own: the root gets no row members.
        self.assertIn("class IItem::RowMembers : public Base {", header)
        self.assertNotIn("class IBase::RowMembers", header)
        self.assertNotIn("Dispid::Id,", header)
        # Every other member above the root is answered as one the object lacks.
        start, lacked = layer(header, "ISub::LackedMembers")
        self.assertEqual(lacked, [
            "    HRESULT get_Slot(std::int16_t, std::int16_t*) override {",
            "        return this->Lacked(Dispid::Slot);",
            "    }",
            "    HRESULT put_Slot(std::int16_t, std::int16_t) override {",
            "        return this->Lacked(Dispid::Slot);",
            "    }",
            "    HRESULT Go() override {",
            "        return this->Lacked(Dispid::Go);",
            "    }",
            "    HRESULT get_Parent(ComPtr<IDispatch>*) override {",
            "        return this->Lacked(Dispid::Parent);",
            "    }",
            "    HRESULT get_Fill(std::int32_t*) override {",
            "        return this->Lacked(Dispid::Fill);",
            "    }",
            "    HRESULT get_Route(std::int16_t, std::int16_t, UString*) override {",
            "        return this->Lacked(Dispid::Route);",
            "    }",
        ])
        left = header[header.index("static std::vector<DispId> LeftToLacks()", start):]
        self.assertIn(
            "        if (std::is_same_v<decltype(&T::get_Slot), decltype(&LackedMembers::get_Slot)> ||\n"
            "            std::is_same_v<decltype(&T::put_Slot), decltype(&LackedMembers::put_Slot)>)\n"
            "            ids.push_back(Dispid::Slot);\n", left[:left.index("return ids;")])
        self.assertNotIn("class IBase::LackedMembers", header)

    def test_shared_enumeration_values_are_kept(self):
        root = Path(__file__).resolve().parent.parent
        lib = typelibgen.parse(str(root / "TANDUServeLib.typelib"))
        group = next(e for e in lib.enums if e.name == "EGroup")
        values = {name: value for name, value, _ in group.values}
        self.assertEqual(values["GRP_UNK"], values["GRP_UNKNOWN"])
        self.assertEqual({values[n] for n in ("GRP_U", "GRP_UNIT", "GRP_ALLV")}, {9})


if __name__ == "__main__":
    unittest.main()
