#!/usr/bin/env python3
"""Turns the type library description into C++.

    typelibgen.py <description> <output folder>

writes <Library>.h (enumerations, records, interfaces, event sinks, ids),
<Library>Proxy.h (typed client proxies over any IDispatch), <Library>NotImpl.h
(implementations answering E_NOTIMPL, for partial objects and tests) and
<Library>.cpp (dispatch tables, record conversions, proxies, the library's type
information).

The description is line based; '#' starts a comment. Blocks end with 'end'.

    library <Name> {LIBID} <major>.<minor>
    appid {APPID} <AppName> <ExeKeyName>

    enum <Name>
        <NAME> = <value>            several names may share a value
    end

    record <Name>
        <Field>: <type>[<n>][<m>]   field types: short long ULONG BYTE float VARIANT_BOOL
    end                             BSTR or an enumeration; up to two fixed dimensions
                                    (ULONG and BYTE fields are single values)

    events <Name> {IID}             a dispinterface of events
        <dispid> <Event>(<params>)
    end

    interface <Name> {IID} : <Base>  a dual interface; Base is IDispatch or another
        <dispid> prop <Name>[(<params>)]: <type>     get and put
        <dispid> get <Name>[(<params>)]: <type>
        <dispid> get <Name>[(<params>)]: inout <type>   the caller passes the value in
                                                        by reference and gets it back
        <dispid> put <Name>[(<params>)]: <type>
        <dispid> method <Name>(<params>)[: <type>]  the type is the return value
    end

    coclass <Name> {CLSID} <default interface> [source <events>]
    register <Coclass> <ProgID> [single]           in registration order

Parameters: '[out|inout] <Name>: <type> [= <default>]' separated by commas. Types:
short (16-bit), long and int (32-bit), ULONG (unsigned 32-bit), BYTE (unsigned
8-bit), float, VARIANT_BOOL, BSTR, IPV4 (a property only: a BSTR to every client,
holding a dotted IPv4 address), VARIANT,
IDispatch, an interface, an enumeration, a record, SAFEARRAY(short),
SAFEARRAY(float). A parameter with a default is optional; optional parameters come
last. Every DISPID names one member along an interface's chain of bases.

For a dual interface beyond the root of its chain, the header also holds
<Interface>::RowMembers<Base>: the properties without parameters whose value is a
number, an enumeration, a text or on/off, and the IPV4 properties (alone, or one of a
list by an Index: short), each answered through the property row of its DISPID
(Base's GetRow/PutRow, GetTextRow/PutTextRow for texts, GetOnOffRow/PutOnOffRow for
VARIANT_BOOL, GetAddressRow/PutAddressRow for addresses), and
LeftToRows<T>(), the DISPIDs of those whose get or put an object T derived from it
still leaves to the row. The root's members are the object's own and never a row's.
Beside it, <Interface>::LackedMembers<Base>: every other member along that chain,
each answered by Base's Lacked(DISPID) as a member the object lacks, and
LeftToLacks<T>(), the DISPIDs of those T leaves to it.
"""

import re
import sys
from dataclasses import dataclass, field
from pathlib import Path

SCALARS = {
    "short": ("std::int16_t", "std::int16_t"),
    "long": ("std::int32_t", "std::int32_t"),
    "int": ("std::int32_t", "std::int32_t"),
    "ULONG": ("std::uint32_t", "std::uint32_t"),
    "BYTE": ("std::uint8_t", "std::uint8_t"),
    "float": ("float", "float"),
    "VARIANT_BOOL": ("VariantBool", "VariantBool"),
    "BSTR": ("UString", "UString"),
}
ARRAYS = {"SAFEARRAY(short)": "std::int16_t", "SAFEARRAY(float)": "float"}
# Unsigned kinds travel as single values only; the automation layer has no arrays of them.
UNSIGNED = {"ULONG": 2**32 - 1, "BYTE": 255}
CPP_KEYWORDS = {
    "alignas", "alignof", "and", "asm", "auto", "bool", "break", "case", "catch", "char",
    "class", "const", "continue", "default", "delete", "do", "double", "else", "enum",
    "explicit", "export", "extern", "false", "float", "for", "friend", "goto", "if",
    "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "nullptr",
    "operator", "or", "private", "protected", "public", "register", "return", "short",
    "signed", "sizeof", "static", "struct", "switch", "template", "this", "throw", "true",
    "try", "typedef", "typename", "union", "unsigned", "using", "virtual", "void",
    "volatile", "while", "args", "result", "self", "kind", "value",
}


class DescriptionError(Exception):
    pass


@dataclass
class Param:
    name: str
    type: str
    direction: str = "in"  # in, out, inout
    default: str | None = None
    line: int = 0


@dataclass
class Member:
    name: str
    dispid: int
    kind: str  # get, put, method
    params: list
    type: str | None  # property type or method return type
    line: int = 0
    # A get whose value the caller passes in by reference and receives back filled.
    value_inout: bool = False
    # An IPv4 address, carried as a BSTR in its dotted form.
    address: bool = False


@dataclass
class Interface:
    name: str
    iid: str
    base: str | None
    events: bool
    members: list = field(default_factory=list)
    line: int = 0

    @property
    def cpp(self):
        # Dispinterface names start with an underscore, which C++ reserves before a
        # capital letter; their C++ classes drop it.
        return self.name.lstrip("_")


@dataclass
class Enum:
    name: str
    values: list = field(default_factory=list)


@dataclass
class Record:
    name: str
    fields: list = field(default_factory=list)  # (name, type, rows, cols)


@dataclass
class CoClass:
    name: str
    clsid: str
    default: str
    source: str | None
    line: int = 0
    prog_id: str | None = None
    single: bool = False


@dataclass
class Library:
    name: str = ""
    libid: str = ""
    version: tuple = (1, 0)
    appid: str = ""
    app_name: str = ""
    exe_key: str = ""
    enums: list = field(default_factory=list)
    records: list = field(default_factory=list)
    interfaces: list = field(default_factory=list)  # events and duals, in order
    coclasses: list = field(default_factory=list)
    registration: list = field(default_factory=list)


GUID_RE = r"\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\}"
IDENT = r"[A-Za-z_][A-Za-z0-9_]*"
TYPE = r"SAFEARRAY\(\w+\)|\w+"
# A property of this type is a BSTR to every client; its row holds an IPv4 address.
ADDRESS = "IPV4"


def parse(path):
    lib = Library()
    block = None
    lines = Path(path).read_text(encoding="utf-8").splitlines()

    def fail(lineno, message):
        raise DescriptionError(f"{path}:{lineno}: {message}")

    for lineno, raw in enumerate(lines, 1):
        text = raw.split("#", 1)[0].strip()
        if not text:
            continue
        if text == "end":
            if block is None:
                fail(lineno, "'end' without a block")
            block = None
            continue
        if block is not None:
            if isinstance(block, Enum):
                m = re.fullmatch(rf"({IDENT})\s*=\s*(-?\d+)", text)
                if not m:
                    fail(lineno, f"expected 'NAME = value' in enum {block.name}")
                value = int(m.group(2))
                if not -(2**31) <= value < 2**31:
                    fail(lineno, f"{m.group(1)} does not fit 32 bits")
                block.values.append((m.group(1), value, lineno))
            elif isinstance(block, Record):
                m = re.fullmatch(rf"({IDENT})\s*:\s*({IDENT})((?:\[\d+\]){{0,2}})", text)
                if not m:
                    fail(lineno, f"expected 'Field: type[n]' in record {block.name}")
                dims = [int(d) for d in re.findall(r"\[(\d+)\]", m.group(3))]
                if any(d == 0 for d in dims):
                    fail(lineno, "a fixed array needs at least one element")
                rows, cols = (dims + [1, 1])[:2] if len(dims) == 2 else ((dims[0], 1) if dims else (1, 1))
                block.fields.append((m.group(1), m.group(2), rows, cols, len(dims), lineno))
            else:
                block.members.extend(parse_member(block, text, lineno, fail))
            continue

        words = text.split()
        keyword = words[0]
        if keyword == "library":
            m = re.fullmatch(rf"library\s+({IDENT})\s+({GUID_RE})\s+(\d+)\.(\d+)", text)
            if not m:
                fail(lineno, "expected 'library Name {LIBID} major.minor'")
            lib.name, lib.libid = m.group(1), m.group(2).upper()
            lib.version = (int(m.group(3)), int(m.group(4)))
        elif keyword == "appid":
            m = re.fullmatch(rf"appid\s+({GUID_RE})\s+(\S+)\s+(\S+)", text)
            if not m:
                fail(lineno, "expected 'appid {APPID} AppName ExeKey'")
            lib.appid, lib.app_name, lib.exe_key = m.group(1).upper(), m.group(2), m.group(3)
        elif keyword == "enum":
            m = re.fullmatch(rf"enum\s+({IDENT})", text)
            if not m:
                fail(lineno, "expected 'enum Name'")
            block = Enum(m.group(1))
            lib.enums.append(block)
        elif keyword == "record":
            m = re.fullmatch(rf"record\s+({IDENT})", text)
            if not m:
                fail(lineno, "expected 'record Name'")
            block = Record(m.group(1))
            lib.records.append(block)
        elif keyword == "events":
            m = re.fullmatch(rf"events\s+({IDENT})\s+({GUID_RE})", text)
            if not m:
                fail(lineno, "expected 'events Name {IID}'")
            block = Interface(m.group(1), m.group(2).upper(), None, True, line=lineno)
            lib.interfaces.append(block)
        elif keyword == "interface":
            m = re.fullmatch(rf"interface\s+({IDENT})\s+({GUID_RE})\s*:\s*({IDENT})", text)
            if not m:
                fail(lineno, "expected 'interface Name {IID} : Base'")
            base = None if m.group(3) == "IDispatch" else m.group(3)
            block = Interface(m.group(1), m.group(2).upper(), base, False, line=lineno)
            lib.interfaces.append(block)
        elif keyword == "coclass":
            m = re.fullmatch(
                rf"coclass\s+({IDENT})\s+({GUID_RE})\s+({IDENT})(?:\s+source\s+({IDENT}))?", text)
            if not m:
                fail(lineno, "expected 'coclass Name {CLSID} Interface [source Events]'")
            lib.coclasses.append(
                CoClass(m.group(1), m.group(2).upper(), m.group(3), m.group(4), line=lineno))
        elif keyword == "register":
            m = re.fullmatch(rf"register\s+({IDENT})\s+([\w.]+)(\s+single)?", text)
            if not m:
                fail(lineno, "expected 'register Coclass ProgID [single]'")
            lib.registration.append((m.group(1), m.group(2), bool(m.group(3)), lineno))
        else:
            fail(lineno, f"unknown statement '{keyword}'")
    if block is not None:
        fail(len(lines), f"block {block.name} has no 'end'")
    if not lib.name:
        fail(1, "no 'library' statement")
    return lib


def split_params(text):
    """'Name(params) rest' -> ('Name', 'params' or None, 'rest'), parentheses balanced."""
    m = re.match(rf"\s*({IDENT})\s*", text)
    if not m:
        return None
    name, rest = m.group(1), text[m.end():]
    if not rest.startswith("("):
        return name, None, rest
    depth = 0
    for i, c in enumerate(rest):
        depth += {"(": 1, ")": -1}.get(c, 0)
        if depth == 0:
            return name, rest[1:i], rest[i + 1:]
    return None


def parse_params(text, lineno, fail):
    params = []
    if not text.strip():
        return params
    for part in re.split(r",(?![^()]*\))", text):
        m = re.fullmatch(
            rf"\s*(?:(out|inout)\s+)?({IDENT})\s*:\s*({TYPE})\s*(?:=\s*(-?\w+))?\s*", part)
        if not m:
            fail(lineno, f"bad parameter '{part.strip()}'")
        params.append(Param(m.group(2), m.group(3), m.group(1) or "in", m.group(4), lineno))
    return params


def parse_member(iface, text, lineno, fail):
    m = re.match(r"(-?\d+)\s+", text)
    parts = None
    if m and iface.events:
        parts = split_params(text[m.end():])
    elif m:
        k = re.match(r"(prop|get|put|method)\s+", text[m.end():])
        if k:
            parts = split_params(text[m.end() + k.end():])
    if iface.events:
        if not parts or parts[1] is None or parts[2].strip():
            fail(lineno, f"expected 'dispid Event(params)' in {iface.name}")
        return [Member(parts[0], int(m.group(1)), "method",
                       parse_params(parts[1], lineno, fail), None, lineno)]
    rest = re.fullmatch(rf"\s*(?::\s*(inout\s+)?({TYPE}))?\s*", parts[2]) if parts else None
    if not parts or not rest:
        fail(lineno, f"expected 'dispid kind Name(params): type' in {iface.name}")
    dispid, kind, name = int(m.group(1)), k.group(1), parts[0]
    params_text, type_, inout = parts[1], rest.group(2), bool(rest.group(1))
    params = parse_params(params_text or "", lineno, fail)
    address = type_ == ADDRESS
    if address:
        if kind == "method" or inout:
            fail(lineno, f"{name}: only a property holds an {ADDRESS} address")
        type_ = "BSTR"
    if inout and kind != "get":
        fail(lineno, f"{name}: only a get takes its value in and out")
    if inout:
        return [Member(name, dispid, "get", params, type_, lineno, value_inout=True)]
    if kind == "method":
        if params_text is None:
            fail(lineno, f"method {name} needs its parameter list, even when empty")
        return [Member(name, dispid, "method", params, type_, lineno)]
    if not type_:
        fail(lineno, f"property {name} needs a type")
    kinds = ["get", "put"] if kind == "prop" else [kind]
    return [Member(name, dispid, k, [Param(p.name, p.type, p.direction, p.default, p.line)
                                     for p in params], type_, lineno, address=address)
            for k in kinds]


# ---- Checks ----


class Model:
    def __init__(self, lib, path):
        self.lib = lib
        self.path = path
        self.enums = {e.name: e for e in lib.enums}
        self.records = {r.name: r for r in lib.records}
        self.interfaces = {i.name: i for i in lib.interfaces}
        self.coclasses = {c.name: c for c in lib.coclasses}

    def fail(self, lineno, message):
        raise DescriptionError(f"{self.path}:{lineno}: {message}")

    def kind(self, type_):
        if type_ in SCALARS:
            return "bstr" if type_ == "BSTR" else "scalar"
        if type_ in ARRAYS:
            return "array"
        if type_ == "VARIANT":
            return "variant"
        if type_ == "IDispatch":
            return "dispatch"
        if type_ in self.enums:
            return "enum"
        if type_ in self.records:
            return "record"
        if type_ in self.interfaces and not self.interfaces[type_].events:
            return "interface"
        return None

    def chain(self, iface):
        result = []
        while iface:
            result.append(iface)
            iface = self.interfaces.get(iface.base) if iface.base else None
        return list(reversed(result))

    def check(self):
        lib = self.lib
        seen_types = {}
        for group in (lib.enums, lib.records, lib.interfaces, lib.coclasses):
            for item in group:
                if item.name in seen_types:
                    self.fail(getattr(item, "line", 0), f"{item.name} is declared twice")
                seen_types[item.name] = item
        names = {}
        for enum in lib.enums:
            if not enum.values:
                self.fail(0, f"enum {enum.name} has no values")
            for name, _, lineno in enum.values:
                # Enumerators share one scope in C++ as in the library.
                if name in names:
                    self.fail(lineno, f"{name} is already a name of {names[name]}")
                names[name] = enum.name
        for record in lib.records:
            for fname, ftype, _, _, ndims, lineno in record.fields:
                if ftype not in SCALARS and ftype not in self.enums:
                    self.fail(lineno, f"field {fname} has type {ftype}, not allowed in a record")
                if ftype in UNSIGNED and ndims:
                    self.fail(lineno, f"field {fname}: {ftype} fields are single values, not arrays")
        ids = {}
        for iface in lib.interfaces:
            if iface.iid in ids:
                self.fail(iface.line, f"{iface.name} has the IID of {ids[iface.iid]}")
            ids[iface.iid] = iface.name
            if iface.base:
                base = self.interfaces.get(iface.base)
                if not base or base.events:
                    self.fail(iface.line, f"base {iface.base} of {iface.name} is no dual interface")
                if lib.interfaces.index(base) > lib.interfaces.index(iface):
                    self.fail(iface.line, f"base {iface.base} must come before {iface.name}")
            for member in iface.members:
                self.check_member(iface, member)
            self.check_chain(iface)
        for coclass in lib.coclasses:
            if coclass.clsid in ids:
                self.fail(coclass.line, f"{coclass.name} has the id of {ids[coclass.clsid]}")
            ids[coclass.clsid] = coclass.name
            default = self.interfaces.get(coclass.default)
            if not default or default.events:
                self.fail(coclass.line, f"{coclass.default} is no dual interface")
            if coclass.source:
                source = self.interfaces.get(coclass.source)
                if not source or not source.events:
                    self.fail(coclass.line, f"{coclass.source} is no event interface")
        prog_ids = set()
        for name, prog_id, single, lineno in lib.registration:
            coclass = self.coclasses.get(name)
            if not coclass:
                self.fail(lineno, f"no coclass {name}")
            if coclass.prog_id:
                self.fail(lineno, f"{name} is registered twice")
            if prog_id in prog_ids:
                self.fail(lineno, f"ProgID {prog_id} is used twice")
            prog_ids.add(prog_id)
            coclass.prog_id, coclass.single = prog_id, single

    def check_member(self, iface, member):
        where = f"{iface.name}.{member.name}"
        if member.name in CPP_KEYWORDS:
            self.fail(member.line, f"{where}: the name is reserved in C++")
        if member.type and not self.kind(member.type):
            self.fail(member.line, f"{where}: unknown type {member.type}")
        if iface.events and any(p.direction != "in" for p in member.params):
            self.fail(member.line, f"{where}: events take no out parameters")
        optional = False
        pnames = set()
        for p in member.params:
            if p.name in CPP_KEYWORDS:
                self.fail(p.line, f"{where}: parameter name {p.name} is reserved in C++")
            if p.name in pnames:
                self.fail(p.line, f"{where}: parameter {p.name} twice")
            pnames.add(p.name)
            kind = self.kind(p.type)
            if not kind:
                self.fail(p.line, f"{where}: unknown type {p.type}")
            if p.default is not None:
                if p.direction != "in":
                    self.fail(p.line, f"{where}: an out parameter cannot have a default")
                if kind not in ("scalar", "enum") or p.type == "BSTR":
                    self.fail(p.line, f"{where}: only numbers and enumerations take defaults")
                if kind == "enum" and not re.fullmatch(r"-?\d+", p.default):
                    if p.default not in dict((n, v) for n, v, _ in self.enums[p.type].values):
                        self.fail(p.line, f"{where}: {p.default} is no value of {p.type}")
                if p.type in UNSIGNED and not (re.fullmatch(r"\d+", p.default)
                                               and int(p.default) <= UNSIGNED[p.type]):
                    self.fail(p.line, f"{where}: {p.default} does not fit {p.type}")
                optional = True
            elif optional:
                self.fail(p.line, f"{where}: optional parameters must come last")
        if member.value_inout and self.kind(member.type) in ("interface", "dispatch"):
            self.fail(member.line, f"{where}: an object cannot be passed in and out as a value")
        if member.kind == "put" and any(p.direction != "in" for p in member.params):
            self.fail(member.line, f"{where}: a put takes no out parameters")

    def check_chain(self, iface):
        by_dispid = {}
        by_name = {}
        seen = set()
        for level in self.chain(iface):
            for member in level.members:
                key = (member.dispid, member.kind)
                if key in seen:
                    self.fail(member.line,
                              f"{iface.name}: DISPID {member.dispid} ({member.kind}) is answered twice")
                seen.add(key)
                other = by_dispid.setdefault(member.dispid, (member.name, member.kind, level.name))
                if other[0] != member.name or (member.kind == "method") != (other[1] == "method"):
                    self.fail(member.line,
                              f"{iface.name}: DISPID {member.dispid} names {member.name} and "
                              f"{other[0]} of {other[2]}")
                name_other = by_name.setdefault(member.name, (member.dispid, level.name))
                if name_other[0] != member.dispid:
                    self.fail(member.line,
                              f"{iface.name}: {member.name} has DISPIDs {member.dispid} and "
                              f"{name_other[0]}")


# ---- C++ emission ----


class Emitter:
    def __init__(self, model):
        self.m = model
        self.lib = model.lib
        self.ns = self.lib.name

    # Types

    def cpp_value(self, type_):
        kind = self.m.kind(type_)
        if kind in ("scalar", "bstr"):
            return SCALARS[type_][0]
        if kind == "array":
            return f"std::vector<{ARRAYS[type_]}>"
        if kind == "variant":
            return "Variant"
        if kind == "dispatch":
            return "ComPtr<IDispatch>"
        if kind == "interface":
            return f"ComPtr<{type_}>"
        return type_  # enum, record

    def cpp_in(self, type_):
        kind = self.m.kind(type_)
        if kind in ("bstr", "array", "variant", "record"):
            return f"const {self.cpp_value(type_)}&"
        if kind == "dispatch":
            return "IDispatch*"
        if kind == "interface":
            return f"{type_}*"
        return self.cpp_value(type_)

    def cpp_param(self, p):
        return self.cpp_in(p.type) if p.direction == "in" else f"{self.cpp_value(p.type)}*"

    def proxy_value(self, type_):
        if self.m.kind(type_) == "interface":
            return f"{type_}Proxy"
        return self.cpp_value(type_)

    def proxy_in(self, type_):
        if self.m.kind(type_) == "interface":
            return "IDispatch*"
        return self.cpp_in(type_)

    def proxy_param(self, p):
        return self.proxy_in(p.type) if p.direction == "in" else f"{self.proxy_value(p.type)}*"

    def default_expr(self, p):
        if re.fullmatch(r"-?\d+", p.default):
            if self.m.kind(p.type) == "enum":
                return f"static_cast<{p.type}>({p.default})"
            return f"{self.cpp_value(p.type)}{{{p.default}}}"
        return p.default

    @staticmethod
    def method_name(member):
        return {"get": "get_", "put": "put_", "method": ""}[member.kind] + member.name

    def signature_params(self, member, proxy=False):
        """The C++ parameter list: the parameters, then the property value or result."""
        params = []
        for p in member.params:
            type_ = self.proxy_param(p) if proxy else self.cpp_param(p)
            params.append((type_, p.name, p))
        if member.kind == "put":
            params.append(((self.proxy_in if proxy else self.cpp_in)(member.type), "value", None))
        elif member.type:
            value = self.proxy_value(member.type) if proxy else self.cpp_value(member.type)
            params.append((f"{value}*", "value", None))
        return params

    def declaration(self, member, proxy=False, defaults=False, names=True):
        parts = []
        for type_, name, p in self.signature_params(member, proxy):
            text = f"{type_} {name}" if names else type_
            if defaults and p is not None and p.default is not None:
                text += f" = {p.default}"
            parts.append(text)
        return f"{self.method_name(member)}({', '.join(parts)})"

    def invoke_kind(self, member):
        return {"get": "InvokeKind::PropertyGet", "put": "InvokeKind::PropertyPut",
                "method": "InvokeKind::Method"}[member.kind]

    @staticmethod
    def guid(text):
        return f'makeGuid("{text}")'

    def record_elem(self, ftype):
        if ftype in self.m.enums:
            return "std::int32_t"
        return SCALARS[ftype][0]

    def record_field_type(self, ftype, rows, cols, ndims):
        base = ftype if ftype in self.m.enums else SCALARS[ftype][0]
        if ndims == 2:
            return f"std::array<std::array<{base}, {cols}>, {rows}>"
        if ndims == 1:
            return f"std::array<{base}, {rows}>"
        return base

    # Files

    def header(self):
        lib = self.lib
        out = [HEADER_PROLOGUE.format(ns=self.ns)]
        out.append(f"inline constexpr Guid LIBID_{lib.name} = {self.guid(lib.libid)};")
        out.append(f"inline constexpr std::uint16_t kLibraryMajorVersion = {lib.version[0]};")
        out.append(f"inline constexpr std::uint16_t kLibraryMinorVersion = {lib.version[1]};")
        out.append(f"inline constexpr Guid APPID_{lib.app_name} = {self.guid(lib.appid)};")
        out.append(f'inline constexpr std::string_view kAppName = "{lib.app_name}";')
        out.append(f'inline constexpr std::string_view kAppExeKey = "{lib.exe_key}";\n')
        for enum in lib.enums:
            out.append(f"enum {enum.name} : std::int32_t {{")
            for name, value, _ in enum.values:
                out.append(f"    {name} = {value},")
            out.append("};\n")
        for record in lib.records:
            out.append(f"struct {record.name} {{")
            for fname, ftype, rows, cols, ndims, _ in record.fields:
                out.append(f"    {self.record_field_type(ftype, rows, cols, ndims)} {fname}{{}};")
            out.append(f"\n    friend bool operator==(const {record.name}&, const {record.name}&) = default;")
            out.append("};")
            out.append(f"Variant toVariant(const {record.name}& record);")
            out.append(f"HRESULT fromVariant(const Variant& v, {record.name}& record);\n")
        for iface in lib.interfaces:
            if not iface.events:
                out.append(f"class {iface.name};")
        out.append("")
        for iface in lib.interfaces:
            out.append(self.interface_header(iface))
        for coclass in lib.coclasses:
            out.append(f"inline constexpr Guid CLSID_{coclass.name} = {self.guid(coclass.clsid)};")
        out.append("")
        out.append("// The library's type information: interfaces, members, classes, registration.")
        out.append("const platform::com::LibraryInfo& libraryInfo();")
        out.append("const platform::com::CoClassInfo* findCoClass(const Guid& clsid);")
        out.append(f"\n}}  // namespace {self.ns}")
        return "\n".join(out) + "\n"

    def dispid_struct(self, iface):
        base = ""
        if iface.base:
            base = f" : {iface.base}::Dispid"
        lines = [f"    struct Dispid{base} {{"]
        done = set()
        for member in iface.members:
            if member.name not in done:
                done.add(member.name)
                lines.append(f"        static constexpr DispId {member.name} = {member.dispid};")
        lines.append("    };")
        return lines

    def interface_header(self, iface):
        out = []
        if iface.events:
            cls = f"{iface.cpp}Sink"
            out.append(f"// Client side of {iface.name}: derive, override the events wanted")
            out.append("// (the others are accepted and ignored) and advise the object on it.")
            out.append(f"class {cls} : public IDispatch {{")
            out.append("public:")
            out.append(f"    static constexpr Guid kIid = {self.guid(iface.iid)};")
            out.extend(self.dispid_struct(iface))
            out.append("")
            out.append("    HRESULT Invoke(DispId dispId, InvokeKind kind, std::span<Variant> args,")
            out.append("                   Variant* result) override;")
            for member in iface.members:
                params = ", ".join(f"{self.cpp_in(p.type)}" for p in member.params)
                out.append(f"    virtual HRESULT {member.name}({params}) {{ return S_OK; }}")
            out.append("\nprotected:")
            out.append(f"    ~{cls}() = default;")
            out.append("};\n")
            out.append(f"inline constexpr Guid DIID_{iface.cpp} = {cls}::kIid;\n")
            out.append(f"// Raising {iface.name} on every sink of a connection point, directly on")
            out.append("// the calling thread.")
            out.append(f"struct {iface.cpp}Fire {{")
            for member in iface.members:
                params = ", ".join(["ConnectionPoint& point"] +
                                   [f"{self.cpp_in(p.type)} {p.name}" for p in member.params])
                values = ", ".join(
                    f"toVariant({p.name})" if self.m.kind(p.type) == "record" else f"Variant({p.name})"
                    for p in member.params)
                out.append(f"    static void {member.name}({params}) {{")
                if member.params:
                    out.append(f"        std::array<Variant, {len(member.params)}> args{{{values}}};")
                    out.append(f"        point.fire({member.dispid}, args);")
                else:
                    out.append(f"        point.fire({member.dispid}, {{}});")
                out.append("    }")
            out.append("};\n")
            return "\n".join(out)
        base = iface.base or "IDispatch"
        out.append(f"class {iface.name} : public {base} {{")
        out.append("public:")
        out.append(f"    static constexpr Guid kIid = {self.guid(iface.iid)};")
        out.extend(self.dispid_struct(iface))
        out.append("    static const platform::com::InterfaceInfo& typeInfo();")
        rows = self.row_members(iface)
        if rows:
            out.append("    // The members a property row answers (below).")
            out.append("    template <class Base>")
            out.append("    class RowMembers;")
        lacked = self.lacked_members(iface)
        if lacked:
            out.append("    // The members no row answers, as an object that lacks them (below).")
            out.append("    template <class Base>")
            out.append("    class LackedMembers;")
        out.append("")
        for member in iface.members:
            out.append(f"    virtual HRESULT {self.declaration(member)} = 0;")
        out.append("\nprotected:")
        out.append(f"    ~{iface.name}() = default;")
        out.append("};")
        out.append(f"inline constexpr Guid IID_{iface.name} = {iface.name}::kIid;")
        out.append(f"// Answers Invoke for every member of {iface.name} and its bases.")
        out.append(f"HRESULT dispatchInvoke({iface.name}* self, DispId dispId, InvokeKind kind,")
        out.append("                       std::span<Variant> args, Variant* result);\n")
        if rows:
            out.append(self.row_members_class(iface, rows))
        if lacked:
            out.append(self.lacked_members_class(iface, lacked))
        return "\n".join(out)

    def row_road(self, member):
        """How a property row answers the member: 'Row' for numbers and enumerations,
        'TextRow' for texts, 'OnOffRow' for VARIANT_BOOL (any true value stores 1),
        'AddressRow' for IPv4 addresses (alone or one of a list, by a short Index), None
        where no row can (other parameters, objects, arrays, records)."""
        if member.kind not in ("get", "put") or member.value_inout:
            return None
        if member.address:
            indexed = [p for p in member.params if p.type == "short" and p.direction == "in"]
            return "AddressRow" if len(member.params) == len(indexed) <= 1 else None
        if member.params:
            return None
        kind = self.m.kind(member.type)
        if kind == "bstr":
            return "TextRow"
        if member.type == "VARIANT_BOOL":
            return "OnOffRow"
        if kind in ("enum", "scalar"):
            return "Row"
        return None

    def row_members(self, iface):
        """The members along the interface's chain that a row can answer. The root of
        the chain (the interface on IDispatch) is the object's own: its members are
        answered by the object's base class, never by a row."""
        if iface.events:
            return []
        return [member for level in self.m.chain(iface)[1:] for member in level.members
                if self.row_road(member)]

    def lacked_members(self, iface):
        """The members along the interface's chain above its root that no row can answer
        (methods, objects, other parameters), for an object that answers those it lacks
        alike. Only interfaces that have row members get them."""
        if not self.row_members(iface):
            return []
        return [member for level in self.m.chain(iface)[1:] for member in level.members
                if not self.row_road(member)]

    def left_to(self, function, cls, members):
        """The static function T::<function>() of class cls: the DISPIDs of the members
        whose get or put, or both, T (derived from cls) does not answer itself."""
        out = ["    template <class T>", f"    static std::vector<DispId> {function}() {{",
               "        std::vector<DispId> ids;"]
        by_name = {}
        for member in members:
            by_name.setdefault(member.name, []).append(self.method_name(member))
        either = " ||\n            "
        for name, methods in by_name.items():
            tests = [f"std::is_same_v<decltype(&T::{m}), decltype(&{cls}::{m})>" for m in methods]
            out.append(f"        if ({either.join(tests)})")
            out.append(f"            ids.push_back(Dispid::{name});")
        out.append("        return ids;")
        out.append("    }")
        return out

    def member_layer(self, cls, comment, bodies, left_comment, function, members):
        """A generated layer of members: class cls over Base with the member bodies, then
        its static function() naming the members T leaves to it."""
        out = list(comment)
        out.append("template <class Base>")
        out.append(f"class {cls} : public Base {{")
        out.append("public:")
        out.append("    using Base::Base;\n")
        out.extend(bodies)
        out.append("")
        out.extend(left_comment)
        out.extend(self.left_to(function, cls.split("::")[-1], members))
        out.append("};\n")
        return "\n".join(out)

    def lacked_members_class(self, iface, members):
        comment = [
            f"// The members of {iface.name} no property row answers (methods, objects and properties",
            "// with parameters), each answered as a member the object lacks: Base (the object's",
            "// framework) provides Lacked(DispId), which answers without touching any argument.",
            "// The object answers itself, in a class derived from this one, every member it has;",
            "// LeftToLacks names the members it leaves here."]
        bodies = []
        for member in members:
            bodies.append(f"    HRESULT {self.declaration(member, names=False)} override {{")
            bodies.append(f"        return this->Lacked(Dispid::{member.name});")
            bodies.append("    }")
        left = ["    // The DISPIDs of the members above that T, derived from this class, leaves here."]
        return self.member_layer(f"{iface.name}::LackedMembers", comment, bodies, left,
                                 "LeftToLacks", members)

    def row_members_class(self, iface, members):
        comment = [
            f"// The members of {iface.name} a property row answers, each through the row of its",
            "// DISPID: Base (the object's framework, derived from the interface) provides",
            "// GetRow and PutRow for numbers and enumerations, GetTextRow and PutTextRow for texts,",
            "// GetOnOffRow and PutOnOffRow for on/off values, GetAddressRow and PutAddressRow for",
            "// IPv4 addresses (with the index of one in a list).",
            "// The object answers itself, in a class derived from this one, every member that",
            "// does more than its row; LeftToRows names the members it leaves to its rows."]
        bodies = []
        for member in members:
            road = self.row_road(member)
            call = ("Get" if member.kind == "get" else "Put") + road
            args = ", ".join([f"Dispid::{member.name}", "value"] + [p.name for p in member.params])
            bodies.append(f"    HRESULT {self.declaration(member)} override {{ return this->{call}({args}); }}")
        left = ["    // The DISPIDs of the members above that T, derived from this class, leaves to its",
                "    // rows: those whose get or put, or both, it does not answer itself."]
        return self.member_layer(f"{iface.name}::RowMembers", comment, bodies, left,
                                 "LeftToRows", members)

    def proxy_header(self):
        out = [PROXY_PROLOGUE.format(ns=self.ns)]
        for iface in self.lib.interfaces:
            if iface.events:
                continue
            base = f"{iface.base}Proxy" if iface.base else "DispatchProxy"
            out.append(f"// {iface.name} called late-bound, through Invoke, on any IDispatch.")
            out.append(f"class {iface.name}Proxy : public {base} {{")
            out.append("public:")
            out.append(f"    using {base}::{base};")
            for member in iface.members:
                has_value = member.kind == "put" or bool(member.type)
                optional = [p for p in member.params if p.default is not None]
                # C++ defaults cannot come before the value, so such a member gets a
                # second form without its optional parameters.
                out.append(f"    HRESULT {self.declaration(member, proxy=True, defaults=not has_value)} const;")
                if optional and has_value:
                    short = [(t, n, p) for t, n, p in self.signature_params(member, proxy=True)
                             if p is None or p.default is None]
                    params = ", ".join(f"{t} {n}" for t, n, _ in short)
                    args = ", ".join(self.default_expr(p) if p is not None and p.default is not None
                                     else n for _, n, p in self.signature_params(member, proxy=True))
                    out.append(f"    HRESULT {self.method_name(member)}({params}) const {{")
                    out.append(f"        return {self.method_name(member)}({args});")
                    out.append("    }")
            out.append("};\n")
        out.append(f"}}  // namespace {self.ns}")
        return "\n".join(out) + "\n"

    def notimpl_header(self):
        out = [NOTIMPL_PROLOGUE.format(ns=self.ns)]
        for iface in self.lib.interfaces:
            if iface.events:
                continue
            out.append(f"class {iface.name}NotImpl : public platform::com::DispatchImpl<{iface.name}> {{")
            out.append("public:")
            for level in self.m.chain(iface):
                for member in level.members:
                    out.append(f"    HRESULT {self.declaration(member, names=False)} override {{")
                    out.append("        return E_NOTIMPL;")
                    out.append("    }")
            out.append("\nprotected:")
            out.append(f"    ~{iface.name}NotImpl() = default;")
            out.append("};\n")
        out.append(f"}}  // namespace {self.ns}")
        return "\n".join(out) + "\n"

    # Source

    def source(self):
        out = [SOURCE_PROLOGUE.format(ns=self.ns)]
        for record in self.lib.records:
            out.append(self.record_source(record))
        for iface in self.lib.interfaces:
            if iface.events:
                out.append(self.sink_source(iface))
            else:
                out.append(self.dispatch_source(iface))
                out.append(self.proxy_source(iface))
        out.append(self.info_source())
        out.append(f"}}  // namespace {self.ns}")
        return "\n".join(out) + "\n"

    def record_source(self, record):
        out = [f"Variant toVariant(const {record.name}& record) {{"]
        out.append("    auto value = std::make_shared<RecordValue>();")
        out.append(f'    value->type = "{record.name}";')
        out.append(f"    value->fields.reserve({len(record.fields)});")
        for fname, ftype, *_ in record.fields:
            out.append(f"    value->fields.push_back(recordFieldToVariant<{self.record_elem(ftype)}>(record.{fname}));")
        out.append("    return Variant(std::shared_ptr<const RecordValue>(std::move(value)));")
        out.append("}\n")
        out.append(f"HRESULT fromVariant(const Variant& v, {record.name}& record) {{")
        out.append("    const auto* value = v.getIf<std::shared_ptr<const RecordValue>>();")
        out.append("    if (!value || !*value) return mismatchOrMissing(v);")
        out.append(f'    if ((*value)->type != "{record.name}" || (*value)->fields.size() != {len(record.fields)}) {{')
        out.append("        return DISP_E_TYPEMISMATCH;")
        out.append("    }")
        out.append(f"    {record.name} read;")
        for index, (fname, ftype, *_) in enumerate(record.fields):
            out.append(f"    if (HRESULT hr = recordFieldFromVariant<{self.record_elem(ftype)}>((*value)->fields[{index}], read.{fname}); failed(hr)) return hr;")
        out.append("    record = std::move(read);")
        out.append("    return S_OK;")
        out.append("}\n")
        return "\n".join(out)

    def to_variant(self, type_, expr):
        kind = self.m.kind(type_)
        if kind == "interface":
            return f"Variant(ComPtr<IDispatch>(std::move({expr})))"
        if kind == "record":
            return f"toVariant({expr})"
        if kind in ("bstr", "array", "dispatch", "variant"):
            return f"Variant(std::move({expr}))"
        return f"Variant({expr})"

    def read_args(self, member, out, indent):
        """Reads the parameters into locals a0.. as the server stub passes them."""
        # A put's value and an in/out get's value travel last, after the parameters.
        put = member.kind == "put" or member.value_inout
        required = sum(1 for p in member.params if p.default is None) + (1 if put else 0)
        total = len(member.params) + (1 if put else 0)
        if required == total:
            out.append(f"{indent}if (args.size() != {total}) return DISP_E_BADPARAMCOUNT;")
        else:
            low = f"args.size() < {required} || " if required else ""
            out.append(f"{indent}if ({low}args.size() > {total}) return DISP_E_BADPARAMCOUNT;")
        # A put's value is always the last argument, after the indexes given.
        given = "args.size()"
        if put and required != total:
            out.append(f"{indent}const std::size_t given = args.size() - 1;")
            given = "given"
        call_args = []
        for index, p in enumerate(member.params):
            local = f"a{index}"
            value_type = self.cpp_value(p.type)
            if p.direction == "out":
                out.append(f"{indent}if (!args[{index}].byRef()) return DISP_E_TYPEMISMATCH;")
                out.append(f"{indent}{value_type} {local}{{}};")
                call_args.append(f"&{local}")
                continue
            if p.default is not None:
                out.append(f"{indent}{value_type} {local} = {self.default_expr(p)};")
                out.append(f"{indent}if ({given} > {index} && !args[{index}].isMissing()) {{")
                out.append(f"{indent}    if (HRESULT hr = fromVariant(args[{index}], {local}); failed(hr)) return hr;")
                out.append(f"{indent}}}")
            else:
                if p.direction == "inout":
                    out.append(f"{indent}if (!args[{index}].byRef()) return DISP_E_TYPEMISMATCH;")
                out.append(f"{indent}{value_type} {local}{{}};")
                out.append(f"{indent}if (HRESULT hr = fromVariant(args[{index}], {local}); failed(hr)) return hr;")
            if p.direction == "inout":
                call_args.append(f"&{local}")
            elif self.m.kind(p.type) in ("interface", "dispatch"):
                call_args.append(f"{local}.get()")
            else:
                call_args.append(local)
        return call_args

    def dispatch_source(self, iface):
        out = [f"HRESULT dispatchInvoke({iface.name}* self, DispId dispId, InvokeKind kind,"]
        out.append("                       std::span<Variant> args, Variant* result) {")
        by_dispid = {}
        for member in iface.members:
            by_dispid.setdefault(member.dispid, []).append(member)
        if by_dispid:
            out.append("    switch (dispId) {")
            for dispid, members in by_dispid.items():
                out.append(f"        case {dispid}:")
                for member in members:
                    out.append(f"            if (hasKind(kind, {self.invoke_kind(member)})) {{")
                    indent = " " * 16
                    call_args = self.read_args(member, out, indent)
                    if member.kind == "put":
                        value_type = self.cpp_value(member.type)
                        out.append(f"{indent}{value_type} v{{}};")
                        out.append(f"{indent}if (HRESULT hr = fromVariant(args.back(), v); failed(hr)) return hr;")
                        kind = self.m.kind(member.type)
                        call_args.append("v.get()" if kind in ("interface", "dispatch") else "v")
                    elif member.value_inout:
                        out.append(f"{indent}if (!args.back().byRef()) return DISP_E_TYPEMISMATCH;")
                        out.append(f"{indent}{self.cpp_value(member.type)} r{{}};")
                        out.append(f"{indent}if (HRESULT hr = fromVariant(args.back(), r); failed(hr)) return hr;")
                        call_args.append("&r")
                    elif member.type:
                        out.append(f"{indent}{self.cpp_value(member.type)} r{{}};")
                        call_args.append("&r")
                    out.append(f"{indent}const HRESULT hr = self->{self.method_name(member)}({', '.join(call_args)});")
                    outs = [(i, p) for i, p in enumerate(member.params) if p.direction != "in"]
                    if outs:
                        out.append(f"{indent}if (hr == S_OK) {{")
                        for index, p in outs:
                            out.append(f"{indent}    args[{index}].assign({self.to_variant(p.type, f'a{index}')});")
                        out.append(f"{indent}}}")
                    if member.value_inout:
                        out.append(f"{indent}if (hr == S_OK) args.back().assign({self.to_variant(member.type, 'r')});")
                    elif member.kind != "put" and member.type:
                        out.append(f"{indent}if (hr == S_OK && result) *result = {self.to_variant(member.type, 'r')};")
                    out.append(f"{indent}return hr;")
                    out.append("            }")
                out.append("            return DISP_E_MEMBERNOTFOUND;")
            out.append("        default:")
            out.append("            break;")
            out.append("    }")
        else:
            out.append("    (void)self;")
        if iface.base:
            out.append(f"    return dispatchInvoke(static_cast<{iface.base}*>(self), dispId, kind, args, result);")
        else:
            out.append("    (void)kind;")
            out.append("    (void)args;")
            out.append("    (void)result;")
            out.append("    return DISP_E_MEMBERNOTFOUND;")
        out.append("}\n")
        return "\n".join(out)

    def sink_source(self, iface):
        cls = f"{iface.cpp}Sink"
        out = [f"HRESULT {cls}::Invoke(DispId dispId, InvokeKind kind, std::span<Variant> args, Variant*) {{"]
        out.append("    if (!hasKind(kind, InvokeKind::Method)) return DISP_E_MEMBERNOTFOUND;")
        out.append("    switch (dispId) {")
        for member in iface.members:
            out.append(f"        case {member.dispid}: {{")
            call_args = self.read_args(member, out, " " * 12)
            out.append(f"            return {member.name}({', '.join(call_args)});")
            out.append("        }")
        out.append("        default:")
        out.append("            return DISP_E_MEMBERNOTFOUND;")
        out.append("    }")
        out.append("}\n")
        return "\n".join(out)

    def proxy_source(self, iface):
        out = []
        cls = f"{iface.name}Proxy"
        for member in iface.members:
            out.append(f"HRESULT {cls}::{self.declaration(member, proxy=True)} const {{")
            has_value_out = member.kind != "put" and member.type and not member.value_inout
            pointers = [p.name for p in member.params if p.direction != "in"]
            if has_value_out or member.value_inout:
                pointers.append("value")
            if pointers:
                test = " || ".join(f"!{name}" for name in pointers)
                out.append(f"    if ({test}) return E_POINTER;")
            values = []
            for p in member.params:
                if p.direction == "in":
                    values.append(f"proxyArg({p.name})")
                elif p.direction == "out":
                    values.append("Variant::out()")
                else:
                    values.append(f"Variant::out(proxyArg(*{p.name}))")
            if member.kind == "put":
                values.append("proxyArg(value)")
            elif member.value_inout:
                values.append("Variant::out(proxyArg(*value))")
            count = len(values)
            if count:
                out.append(f"    std::array<Variant, {count}> args{{{', '.join(values)}}};")
            else:
                out.append("    std::span<Variant> args;")
            if has_value_out:
                out.append("    Variant result;")
            result = "&result" if has_value_out else "nullptr"
            out.append(f"    const HRESULT hr = invoke({member.dispid}, {self.invoke_kind(member)}, args, {result});")
            out.append("    if (failed(hr)) return hr;")
            for index, p in enumerate(member.params):
                if p.direction != "in":
                    out.append(f"    if (HRESULT c = readProxyValue(args[{index}], *{p.name}); failed(c)) return c;")
            if has_value_out:
                out.append("    if (HRESULT c = readProxyValue(result, *value); failed(c)) return c;")
            elif member.value_inout:
                out.append("    if (HRESULT c = readProxyValue(args.back(), *value); failed(c)) return c;")
            out.append("    return hr;")
            out.append("}\n")
        return "\n".join(out)

    # Type information

    def info_source(self):
        lib = self.lib
        out = ["namespace {\n", "using namespace platform::com;\n"]
        for enum in lib.enums:
            values = ", ".join(f'{{"{n}", {v}}}' for n, v, _ in enum.values)
            out.append(f"constexpr EnumeratorInfo kValues_{enum.name}[] = {{{values}}};")
        out.extend(table("EnumInfo", "kEnums",
                         [f'{{"{enum.name}", kValues_{enum.name}}}' for enum in lib.enums]))
        out.append("")
        for record in lib.records:
            fields = ", ".join(f'{{"{f}", "{t}", {r}, {c}}}' for f, t, r, c, *_ in record.fields)
            out.append(f"constexpr FieldInfo kFields_{record.name}[] = {{{fields}}};")
        out.extend(table("RecordInfo", "kRecords",
                         [f'{{"{record.name}", kFields_{record.name}}}' for record in lib.records]))
        out.append("")
        kinds = {"get": "MemberKind::PropertyGet", "put": "MemberKind::PropertyPut",
                 "method": "MemberKind::Method"}
        directions = {"in": "ParamDirection::In", "out": "ParamDirection::Out",
                      "inout": "ParamDirection::InOut"}
        for iface in lib.interfaces:
            members = []
            for index, member in enumerate(iface.members):
                params = [(p.name, p.type, directions[p.direction], p.default is not None,
                           p.default or "") for p in member.params]
                if member.kind == "put":
                    params.append(("value", member.type, "ParamDirection::In", False, ""))
                elif member.value_inout:
                    params.append(("value", member.type, "ParamDirection::InOut", False, ""))
                if params:
                    text = ", ".join(f'{{"{n}", "{t}", {d}, {"true" if o else "false"}, "{dv}"}}'
                                     for n, t, d, o, dv in params)
                    out.append(f"constexpr ParamInfo kParams_{iface.cpp}_{index}[] = {{{text}}};")
                param_ref = f"kParams_{iface.cpp}_{index}" if params else "{}"
                result = member.type if member.kind != "put" and member.type and not member.value_inout else ""
                members.append(f'    {{"{member.name}", {member.dispid}, {kinds[member.kind]}, {param_ref}, "{result}"}},')
            if members:
                out.append(f"constexpr MemberInfo kMembers_{iface.cpp}[] = {{")
                out.extend(members)
                out.append("};")
        out.append("")
        for iface in lib.interfaces:
            base = f"&kInfo_{iface.base}" if iface.base else "nullptr"
            members = f"kMembers_{iface.cpp}" if iface.members else "{}"
            events = "true" if iface.events else "false"
            out.append(f'constexpr InterfaceInfo kInfo_{iface.cpp}{{"{iface.name}", {self.guid(iface.iid)}, {base}, {events}, {members}}};')
        out.append("")
        out.extend(table("const InterfaceInfo*", "kEventInterfaces",
                         [f"&kInfo_{i.cpp}" for i in lib.interfaces if i.events]))
        out.extend(table("const InterfaceInfo*", "kInterfaces",
                         [f"&kInfo_{i.cpp}" for i in lib.interfaces if not i.events]))
        out.append("")
        coclasses = []
        for c in lib.coclasses:
            source = f"&kInfo_{self.m.interfaces[c.source].cpp}" if c.source else "nullptr"
            registered = "true" if c.prog_id else "false"
            single = "true" if c.single else "false"
            coclasses.append(f'{{"{c.name}", {self.guid(c.clsid)}, &kInfo_{c.default}, {source}, {registered}, {single}, "{c.prog_id or ""}"}}')
        out.extend(table("CoClassInfo", "kCoClasses", coclasses))
        index = {c.name: i for i, c in enumerate(lib.coclasses)}
        out.extend(table("const CoClassInfo*", "kRegistrationOrder",
                         [f"&kCoClasses[{index[name]}]" for name, *_ in lib.registration]))
        out.append("")
        out.append("constexpr LibraryInfo kLibrary{")
        out.append(f'    "{lib.name}", {self.guid(lib.libid)}, {lib.version[0]}, {lib.version[1]}, kEnums, kRecords,')
        out.append("    kEventInterfaces, kInterfaces, kCoClasses, kRegistrationOrder};")
        out.append("\n}  // namespace\n")
        for iface in lib.interfaces:
            if not iface.events:
                out.append(f"const InterfaceInfo& {iface.name}::typeInfo() {{ return kInfo_{iface.cpp}; }}")
        out.append("\nconst LibraryInfo& libraryInfo() { return kLibrary; }\n")
        out.append("const CoClassInfo* findCoClass(const Guid& clsid) {")
        out.append("    for (const CoClassInfo& coclass : kCoClasses) {")
        out.append("        if (coclass.clsid == clsid) return &coclass;")
        out.append("    }")
        out.append("    return nullptr;")
        out.append("}\n")
        return "\n".join(out)


def table(element, name, items):
    """A constant table as std::array, so a library without enums, records or
    classes still compiles (a C array may not be empty)."""
    lines = [f"constexpr std::array<{element}, {len(items)}> {name}{{{{"]
    lines.extend(f"    {item}," for item in items)
    lines.append("}};")
    return lines


GENERATED_NOTE = "// Generated by idl/generator/typelibgen.py from the type library description. Do not edit."

HEADER_PROLOGUE = GENERATED_NOTE + """
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/DispatchImpl.h"
#include "platform/com/IDispatch.h"
#include "platform/com/TypeInfo.h"
#include "platform/com/Variant.h"
#include "platform/text/UString.h"

namespace {ns} {{

using platform::UString;
using platform::com::ComPtr;
using platform::com::ConnectionPoint;
using platform::com::DispId;
using platform::com::Guid;
using platform::com::HRESULT;
using platform::com::IDispatch;
using platform::com::InvokeKind;
using platform::com::makeGuid;
using platform::com::S_OK;
using platform::com::Variant;
using platform::com::VariantBool;
"""

PROXY_PROLOGUE = GENERATED_NOTE + """
#pragma once

#include "idl/{ns}.h"
#include "platform/com/DispatchProxy.h"

namespace {ns} {{

using platform::com::DispatchProxy;
"""

NOTIMPL_PROLOGUE = GENERATED_NOTE + """
#pragma once

#include "idl/{ns}.h"

namespace {ns} {{

using platform::com::E_NOTIMPL;

// Every member refuses with E_NOTIMPL: a start for objects that implement a part
// of an interface, and for tests.
"""

SOURCE_PROLOGUE = GENERATED_NOTE + """
#include "idl/{ns}.h"

#include <memory>
#include <utility>

#include "idl/{ns}Proxy.h"
#include "platform/com/RecordFields.h"

namespace {ns} {{

using namespace platform::com;
"""


def write_file(path, text):
    # Written whole to a temporary file and renamed, so an interrupted build never
    # leaves half a header behind.
    tmp = path.with_suffix(path.suffix + ".tmp")
    tmp.write_text(text, encoding="utf-8")
    tmp.replace(path)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    description, folder = argv[1], Path(argv[2])
    try:
        lib = parse(description)
        model = Model(lib, description)
        model.check()
    except DescriptionError as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    emitter = Emitter(model)
    folder.mkdir(parents=True, exist_ok=True)
    write_file(folder / f"{lib.name}.h", emitter.header())
    write_file(folder / f"{lib.name}Proxy.h", emitter.proxy_header())
    write_file(folder / f"{lib.name}NotImpl.h", emitter.notimpl_header())
    write_file(folder / f"{lib.name}.cpp", emitter.source())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
