"""Checks the C and C++ extractors against libclang on real headers and sources.

For every file of the chosen corpora, the definitions that libclang sees physically in the file
(functions, methods, structs, classes and unions, enums and their enumerators, typedefs and
type aliases, namespaces) are mapped onto the indexer's naming rules and compared with the
entities that `quarn index FILE` reports: name, kind, first and last line. Prints the agreement
rate and the first disagreements, grouped by what differs.

Corpora (each can be chosen alone with --corpus):
  c-headers    the C headers under /usr/include (C++ headers that happen to end in .h and the
               libstdc++ tree are left out), parsed as C
  cxx-stdlib   the C++ standard library headers (/usr/include/c++/<version>), parsed as C++20
  ts-sources   the C sources and headers of the tree-sitter runtime and grammars under
               deps/node_modules, parsed as C

Needs Debian's libclang Python binding (package python3-clang) and the system Python:
  /usr/bin/python3 bench/clang_oracle/compare_clang.py --quarn build/<dir>/quarn

How libclang's view is mapped onto the indexer's:
- Only definitions are compared: prototypes, forward declarations and member declarations are
  declarations to libclang, and the indexer's symbols for them are counted apart.
- Qualified names join the named namespaces, classes, structs and unions that lexically enclose
  a declaration with "."; functions do not enclose (a class in a method body of Shape is
  Shape.Local); anonymous namespaces add nothing. A function is a "method" when anything
  encloses it, else a "function".
- Out-of-line definitions (void Shape::draw() {}) are named as written; both sides are reduced
  to the enclosing names, the last written qualifier without template arguments, and the name.
  Template arguments are dropped from specialisation names (hash<Foo> is hash).
- A template's lines start after its template header, where the indexer's node starts.
- What the indexer leaves out on purpose is left out of libclang's list too: anything inside an
  anonymous struct, union or class; in C, what is nested in a struct or union body; typedefs
  whose declarator is a pointer, array, function or reference.
- Entities only the indexer reports inside #if branches that the preprocessor skipped are
  counted apart: libclang never sees that code.
"""
import argparse
import collections
import concurrent.futures
import ctypes
import glob
import json
import os
import re
import subprocess
import sys
import tempfile

import clang.cindex as ci

K = ci.CursorKind

COMPARED_KINDS = {"function", "method", "struct", "class", "enum", "constant", "type_alias",
                  "module"}
CLASS_KINDS = {K.CLASS_DECL, K.STRUCT_DECL, K.UNION_DECL, K.CLASS_TEMPLATE,
               K.CLASS_TEMPLATE_PARTIAL_SPECIALIZATION}
FUNCTION_KINDS = {K.FUNCTION_DECL, K.CXX_METHOD, K.CONSTRUCTOR, K.DESTRUCTOR,
                  K.CONVERSION_FUNCTION, K.FUNCTION_TEMPLATE}
TYPEDEF_DECLARATOR_TYPES = {
    ci.TypeKind.POINTER, ci.TypeKind.CONSTANTARRAY, ci.TypeKind.INCOMPLETEARRAY,
    ci.TypeKind.VARIABLEARRAY, ci.TypeKind.DEPENDENTSIZEDARRAY, ci.TypeKind.FUNCTIONPROTO,
    ci.TypeKind.FUNCTIONNOPROTO, ci.TypeKind.LVALUEREFERENCE, ci.TypeKind.RVALUEREFERENCE,
    ci.TypeKind.MEMBERPOINTER, ci.TypeKind.BLOCKPOINTER,
}
CXX_HINT = re.compile(rb"^\s*(namespace\s+\w*\s*\{|template\s*<|class\s+\w+(\s+\w+)?\s*[:{]|"
                      rb"extern\s+\"C\+\+\"|(public|protected|private)\s*:)", re.M)


class SourceRangeList(ctypes.Structure):
    _fields_ = [("count", ctypes.c_uint), ("ranges", ctypes.POINTER(ci.SourceRange))]


def skipped_lines(tu, path):
    """Line spans of the #if branches the preprocessor skipped in the file."""
    lib = ci.conf.lib
    lib.clang_getSkippedRanges.restype = ctypes.POINTER(SourceRangeList)
    lib.clang_getSkippedRanges.argtypes = [ci.TranslationUnit, ci.File]
    lib.clang_disposeSourceRangeList.argtypes = [ctypes.POINTER(SourceRangeList)]
    listed = lib.clang_getSkippedRanges(tu, ci.File.from_name(tu, path))
    spans = [(listed.contents.ranges[i].start.line, listed.contents.ranges[i].end.line)
             for i in range(listed.contents.count)]
    lib.clang_disposeSourceRangeList(listed)
    return spans


def written_at_location(cursor, lines):
    """False for a declaration whose name a macro expansion produced: libclang places it at
    the macro's name, and the code it sees there is not in the file's text."""
    if cursor.kind == K.TYPE_ALIAS_TEMPLATE_DECL:
        # An alias template is placed at `template`; its alias declaration at the name.
        alias = next((c for c in cursor.get_children() if c.kind == K.TYPE_ALIAS_DECL), None)
        if alias is None:
            return True
        cursor = alias
    location = cursor.location
    if not 1 <= location.line <= len(lines):
        return False
    head = re.match(r"~?\w+", cursor.spelling)
    if not head:
        return True
    text = lines[location.line - 1][location.column - 1:]
    return text.startswith(head.group(0).encode())


def in_file(cursor, path):
    location = cursor.location
    return location.file is not None and location.file.name == path


def skip_balanced(tokens, i, opening, closing):
    depth = 0
    while i < len(tokens):
        spelling = tokens[i].spelling
        depth += (spelling == opening) - (spelling == closing)
        i += 1
        if depth == 0:
            break
    return i


def skip_requires_clause(tokens, i):
    """Past `requires A<T> && (B<T>())`: the clause belongs to the template, not to the
    declaration it constrains."""
    if i >= len(tokens) or tokens[i].spelling != "requires":
        return i
    i += 1
    while i < len(tokens):
        if tokens[i].spelling == "(":
            i = skip_balanced(tokens, i, "(", ")")
        else:
            while i < len(tokens) and (tokens[i].kind == ci.TokenKind.IDENTIFIER
                                       or tokens[i].spelling in ("::", "!")):
                i += 1
                if i < len(tokens) and tokens[i].spelling == "<":
                    i = skip_balanced(tokens, i, "<", ">")
                if i < len(tokens) and tokens[i].spelling == "(":
                    i = skip_balanced(tokens, i, "(", ")")
        if i < len(tokens) and tokens[i].spelling in ("&&", "||"):
            i += 1
            continue
        return i
    return i


def start_after_template_header(cursor):
    """First line of a template's declaration after `template <...>` (and any nested ones)."""
    tokens = list(cursor.get_tokens())
    i = 0
    while i < len(tokens) and tokens[i].spelling == "template":
        i += 1
        depth = 0
        while i < len(tokens):
            spelling = tokens[i].spelling
            if spelling == "<":
                depth += 1
            elif spelling == ">":
                depth -= 1
            elif spelling == ">>":
                depth -= 2
            i += 1
            if depth <= 0:
                break
    i = skip_requires_clause(tokens, i)
    if i < len(tokens):
        return tokens[i].location.line
    return cursor.extent.start.line


def first_line(cursor):
    if cursor.kind in (K.FUNCTION_TEMPLATE, K.CLASS_TEMPLATE,
                       K.CLASS_TEMPLATE_PARTIAL_SPECIALIZATION, K.TYPE_ALIAS_TEMPLATE_DECL):
        line = start_after_template_header(cursor)
        if line:
            return line
    # Explicit specialisations (template<> struct hash<int>) are plain records to libclang.
    if cursor.kind in CLASS_KINDS | FUNCTION_KINDS:
        tokens = cursor.get_tokens()
        first = next(tokens, None)
        if first is not None and first.spelling == "template":
            line = start_after_template_header(cursor)
            if line:
                return line
    return cursor.extent.start.line


def class_kind(cursor):
    if cursor.kind == K.CLASS_DECL:
        return "class"
    if cursor.kind in (K.STRUCT_DECL, K.UNION_DECL):
        return "struct"
    # A class template says which keyword it was written with only in its tokens.
    depth = 0
    for token in cursor.get_tokens():
        spelling = token.spelling
        if spelling == "<":
            depth += 1
        elif spelling == ">":
            depth -= 1
        elif spelling == ">>":
            depth -= 2
        elif depth <= 0 and spelling in ("class", "struct", "union"):
            return "class" if spelling == "class" else "struct"
    return "struct"


def strip_template_arguments(name):
    out, depth = [], 0
    for char in name:
        if char == "<":
            depth += 1
        elif char == ">":
            depth -= 1
        elif depth == 0:
            out.append(char)
    return "".join(out)


def normalise_function_name(name):
    """`operator ==` and `operator==` are one name."""
    return re.sub(r"\boperator\s+(?=\W)", "operator", name)


def is_defaulted_or_deleted(cursor):
    """`= default` and `= delete` define a member; libclang says so only outside templates."""
    tokens = [t.spelling for t in cursor.get_tokens()]
    return any(tokens[i] == "=" and tokens[i + 1] in ("default", "delete")
               for i in range(len(tokens) - 1))


class ClangWalk:
    """libclang's definitions in one file, named by the indexer's rules."""

    def __init__(self, path, language):
        self.path = path
        with open(path, "rb") as handle:
            self.text = handle.read()
        self.lines = self.text.split(b"\n")
        self.cxx = language == "cpp"
        self.definitions = []   # (name, kind, first, last)
        self.declarations = collections.Counter()   # (own name, first line) of non-definitions
        self.macro_generated = 0
        self.macro_lines = collections.Counter()   # where those definitions begin

    def add(self, name, kind, cursor, first=None, last=None):
        if not written_at_location(cursor, self.lines):
            self.macro_generated += 1
            self.macro_lines[cursor.extent.start.line] += 1
            return
        first = self.attribute_line(first or first_line(cursor), cursor)
        self.definitions.append((name, kind, first, last or cursor.extent.end.line))

    def semicolon_line(self, cursor):
        """A typedef ends at its name to libclang, at the ";" after its last declarator to the
        indexer (`} A,\n B;`)."""
        offset, depth = cursor.extent.end.offset, 0
        while offset < len(self.text):
            char = self.text[offset:offset + 1]
            if char in (b"(", b"{", b"["):
                depth += 1
            elif char in (b")", b"}", b"]"):
                depth -= 1
            elif char == b";" and depth <= 0:
                return self.text.count(b"\n", 0, offset) + 1
            offset += 1
        return cursor.extent.end.line

    def attribute_line(self, first, cursor):
        """libclang starts a declaration after a leading [[attribute]]; the indexer's node
        holds it."""
        if first != cursor.extent.start.line:
            return first
        offset = cursor.extent.start.offset
        before = self.text[:offset].rstrip()
        while before.endswith(b"]]"):
            opening = before.rfind(b"[[")
            line_start = before.rfind(b"\n", 0, max(opening, 0)) + 1
            if opening < 0 or b"\n" in before[opening:] or \
                    re.search(rb"//|/\*", before[line_start:opening]):
                break   # not an attribute: a comment that ends in "]]"
            first = before.count(b"\n", 0, opening) + 1
            before = before[:opening].rstrip()
        return first

    def walk(self, cursor, enclosing, inside_record):
        for child in cursor.get_children():
            if in_file(child, self.path):
                self.visit(child, enclosing, inside_record)

    def qualify(self, enclosing, name):
        return f"{enclosing}.{name}" if enclosing else name

    def visit(self, cursor, enclosing, inside_record):
        try:
            kind = cursor.kind
        except ValueError:
            return None   # a cursor kind newer than the Python binding (OpenMP and the like)
        if kind == K.NAMESPACE:
            if not cursor.spelling:
                return self.walk(cursor, enclosing, inside_record)
            # `namespace a::b {` is one definition to the indexer, two nested ones to libclang.
            own, innermost = cursor.spelling, cursor
            while True:
                inner = [c for c in innermost.get_children() if in_file(c, self.path)]
                if len(inner) == 1 and inner[0].kind == K.NAMESPACE and inner[0].spelling \
                        and inner[0].extent.end.offset == cursor.extent.end.offset:
                    innermost = inner[0]
                    own += "::" + innermost.spelling
                else:
                    break
            name = self.qualify(enclosing, own)
            self.add(name, "module", cursor)
            return self.walk(innermost, name, inside_record)
        if kind in CLASS_KINDS:
            return self.visit_class(cursor, enclosing, inside_record)
        if kind in FUNCTION_KINDS:
            return self.visit_function(cursor, enclosing, inside_record)
        if kind == K.ENUM_DECL:
            return self.visit_enum(cursor, enclosing, inside_record)
        if kind == K.TYPEDEF_DECL:
            if cursor.underlying_typedef_type.kind not in TYPEDEF_DECLARATOR_TYPES:
                self.add(self.qualify(enclosing, cursor.spelling), "type_alias", cursor,
                         last=self.semicolon_line(cursor))
            return None
        if kind in (K.TYPE_ALIAS_DECL, K.TYPE_ALIAS_TEMPLATE_DECL):
            self.add(self.qualify(enclosing, cursor.spelling), "type_alias", cursor)
            return None
        if kind == K.TYPE_REF:
            # `struct node *n` and `enum color c` name an existing type: the indexer gives a
            # symbol for each such specifier, libclang a reference.
            referenced = cursor.spelling.split(" ")[-1].rpartition("::")[2]
            self.declarations[(referenced, cursor.location.line)] += 1
            return None
        # Linkage blocks, friend declarations, variables, parameters: transparent.
        return self.walk(cursor, enclosing, inside_record)

    def visit_class(self, cursor, enclosing, inside_record):
        if cursor.is_anonymous() or not cursor.spelling:
            return None   # the indexer walks nothing inside an anonymous record
        if not cursor.is_definition():
            self.declarations[(cursor.spelling, cursor.extent.start.line)] += 1
            return None
        if inside_record and not self.cxx:
            return self.walk(cursor, enclosing, True)   # C leaves nested definitions alone
        name = self.qualify(enclosing, cursor.spelling)
        self.add(name, class_kind(cursor), cursor)
        if self.cxx:
            return self.walk(cursor, name, True)
        return self.walk(cursor, enclosing, True)

    def visit_function(self, cursor, enclosing, inside_record):
        spelling = normalise_function_name(strip_template_arguments(cursor.spelling))
        if not cursor.is_definition() and not is_defaulted_or_deleted(cursor):
            self.declarations[(spelling, cursor.extent.start.line)] += 1
            return self.walk_body(cursor, enclosing, inside_record)
        semantic = cursor.semantic_parent
        lexical = cursor.lexical_parent
        out_of_line = (semantic is not None and lexical is not None and semantic != lexical
                       and semantic.kind in CLASS_KINDS | {K.NAMESPACE})
        if out_of_line:
            own = f"{strip_template_arguments(semantic.spelling)}::{spelling}"
        else:
            own = spelling
        self.add(self.qualify(enclosing, own), "method" if enclosing else "function", cursor)
        return self.walk_body(cursor, enclosing, inside_record)

    def walk_body(self, cursor, enclosing, inside_record):
        # Types declared in a function body keep the enclosing name of the function.
        self.walk(cursor, enclosing, inside_record)

    def visit_enum(self, cursor, enclosing, inside_record):
        if not cursor.spelling or cursor.is_anonymous():
            return None
        if not cursor.is_definition():
            self.declarations[(cursor.spelling, cursor.extent.start.line)] += 1
            return None
        if inside_record and not self.cxx:
            return None
        name = self.qualify(enclosing, cursor.spelling)
        self.add(name, "enum", cursor)
        for child in cursor.get_children():
            if child.kind == K.ENUM_CONSTANT_DECL and in_file(child, self.path):
                self.add(f"{name}.{child.spelling}", "constant", child)
        return None


def clang_definitions(index, path, language, include_dirs):
    if language == "cpp":
        args = ["-x", "c++", "-std=c++20"]
    else:
        args = ["-x", "c", "-std=gnu11"]
    args += [f"-I{d}" for d in include_dirs]
    args.append(f"-I{os.path.dirname(path)}")
    tu = index.parse(path, args=args,
                     options=ci.TranslationUnit.PARSE_DETAILED_PROCESSING_RECORD)
    walk = ClangWalk(path, language)
    walk.walk(tu.cursor, None, False)
    errors = sum(1 for d in tu.diagnostics if d.severity >= ci.Diagnostic.Error
                 and d.location.file is not None and d.location.file.name == path)
    return walk, skipped_lines(tu, path), errors


def quarn_entities(quarn, path, language, scratch):
    target = path
    wanted = {"c": ".h", "cpp": ".hpp"}[language]
    extension = os.path.splitext(path)[1]
    if (language == "cpp" and extension not in (".hpp", ".hh", ".cc", ".cpp", ".cxx", ".hxx")) or \
            (language == "c" and extension not in (".c", ".h")):
        # Extensionless standard headers (<vector>) and .tcc files: give them a C++ name.
        target = os.path.join(scratch, path.replace("/", "_") + wanted)
        if not os.path.lexists(target):
            os.symlink(path, target)
    run = subprocess.run([quarn, "index", target], capture_output=True)
    if run.returncode != 0:
        return None, run.stderr.decode("utf-8", "replace").strip()
    return json.loads(run.stdout), None


def quarn_key(entity):
    """The entity's name reduced as libclang's are: template arguments out, and of a name
    written with "::" only its last qualifier and own name (std.vector<T>::push_back is
    std.vector::push_back; Registry::Entry::name is Entry::name)."""
    name = re.sub(r"\s*::\s*", "::", strip_template_arguments(entity["name"]))
    if "::" in name:
        parts = name.split("::")
        enclosing, dot, first = parts[0].rpartition(".")
        written = [part for part in [first] + parts[1:] if part]
        own = "::".join(written[-2:])
        name = f"{enclosing}.{own}" if dot else own
    return normalise_function_name(name)


def has_body(lines):
    """Whether a function's or type's lines hold a body; prototypes, forward declarations and
    references (`struct node *n`) are declarations to libclang and are not compared."""
    text = b"\n".join(lines)
    return b"{" in text or re.search(rb"=\s*(default|delete)\b", text) is not None


def is_quarn_compared(entity):
    kind = entity["kind"]
    if kind not in COMPARED_KINDS:
        return False
    # Constants other than enumerators are macros and initialised variables.
    return kind != "constant" or bool(entity.get("parent"))


def syntax_error_lines(tool, path, language):
    run = subprocess.run([tool, language, path], capture_output=True)
    _, _, ranges = run.stdout.decode("utf-8", "replace").rstrip("\n").partition("\t")
    return [tuple(int(n) for n in r.split("-")) for r in ranges.split()]


# libstdc++'s annotation macros (visibility, namespace brackets, constexpr, noexcept, attribute
# spellings): tree-sitter cannot expand them, and a macro that stands for a keyword or brackets
# before a declaration is a syntax error to it.
LIBSTDCXX_MACROS = re.compile(
    rb"\b_GLIBCXX\d*_(VISIBILITY|BEGIN_NAMESPACE\w*|END_NAMESPACE\w*|BEGIN_EXTERN_C|"
    rb"END_EXTERN_C|NODISCARD|CONSTEXPR|USE_CONSTEXPR|NOEXCEPT\w*|USE_NOEXCEPT|THROW\w*|"
    rb"DEPRECATED\w*|ABI_TAG_CXX11|PURE|CONST|NORETURN|ALWAYS_INLINE|INLINE|TXN_SAFE\w*|"
    rb"NOTHROW|CONSTINIT|VISIBILITY_ATTR)\b")


def blank_macros(text):
    """The text with every use of the macros above (and its parenthesised arguments) turned
    into spaces, outside preprocessor directives; lines and columns stay where they were."""
    out = bytearray(text)
    for match in LIBSTDCXX_MACROS.finditer(text):
        line_start = text.rfind(b"\n", 0, match.start()) + 1
        if text[line_start:match.start()].strip().startswith(b"#"):
            continue
        end = match.end()
        after = end
        while after < len(text) and text[after] in b" \t":
            after += 1
        if after < len(text) and text[after:after + 1] == b"(":
            depth, i = 0, after
            while i < len(text):
                depth += {ord("("): 1, ord(")"): -1}.get(text[i], 0)
                i += 1
                if depth == 0:
                    break
            end = i
        for i in range(match.start(), end):
            if out[i] not in b"\n":
                out[i] = ord(" ")
    return bytes(out)


def blanked_copy(path, scratch):
    with open(path, "rb") as handle:
        text = handle.read()
    copy = os.path.join(scratch, "blanked" + path.replace("/", "_") + ".hpp")
    with open(copy, "wb") as handle:
        handle.write(blank_macros(text))
    return copy


def compare_file(quarn, path, language, include_dirs, scratch, blank=False):
    path = os.path.realpath(path)   # libclang names files by their real path
    if blank:
        include_dirs = include_dirs + [os.path.dirname(path)]
        path = blanked_copy(path, scratch)
    index = ci.Index.create()
    try:
        walk, skipped, errors = clang_definitions(index, path, language, include_dirs)
    except ci.TranslationUnitLoadError as error:
        return {"path": path, "skipped": f"libclang refuses it: {error}"}
    entities, error = quarn_entities(quarn, path, language, scratch)
    if entities is None:
        return {"path": path, "skipped": f"quarn refuses it: {error}"}
    actual = [(quarn_key(e), e["kind"], e["line_start"], e["line_end"])
              for e in entities if is_quarn_compared(e)]
    with open(path, "rb") as handle:
        lines = handle.read().split(b"\n")
    bodiless = collections.Counter(
        item for item in actual if item[1] not in ("constant", "type_alias", "module")
        and not has_body(lines[item[2] - 1:item[3]]))
    expected = [(strip_template_arguments(n), k, s, e) for n, k, s, e in walk.definitions]
    error_tool = os.path.join(os.path.dirname(quarn), "bench", "syntax_error_lines")
    return {"path": path, "expected": expected, "actual": actual, "skipped_lines": skipped,
            "error_lines": syntax_error_lines(error_tool, path, language),
            "declarations": walk.declarations, "errors": errors, "bodiless": bodiless,
            "macro_generated": walk.macro_generated, "macro_lines": walk.macro_lines}


def own_name(name):
    return name.rpartition(".")[2].rpartition("::")[2]


def overlaps(item, ranges):
    return item is not None and any(first <= item[3] and item[2] <= last
                                     for first, last in ranges)


def classify(result):
    """Matches definitions exactly, then pairs the rest by name and first line. A difference
    whose lines meet a syntax error of tree-sitter's parse is put in its own group."""
    expected, actual = result["expected"], result["actual"]
    remaining = collections.Counter(actual)
    matched, only_clang = 0, []
    for item in expected:
        if remaining[item] > 0:
            remaining[item] -= 1
            matched += 1
        else:
            only_clang.append(item)
    only_quarn = list(remaining.elements())
    differences = []
    for item in only_clang:
        partner = next((q for q in only_quarn if q[0] == item[0] and q[2] == item[2]), None)
        partner = partner or next((q for q in only_quarn if q[0] == item[0] and q[1] == item[1]
                                   and abs(q[2] - item[2]) <= 3), None)
        if partner:
            only_quarn.remove(partner)
            if partner[1] != item[1]:
                what = "kind"
            elif partner[2] != item[2]:
                what = "first line"
            else:
                what = "last line"
            differences.append((what, item, partner))
        else:
            differences.append(("missing from quarn", item, None))
    declarations = result["declarations"]
    not_compared = {"declaration or reference": 0, "inactive #if branch": 0,
                    "name a macro replaces": 0}
    for item in only_quarn:
        if result["bodiless"][item] > 0 or declarations[(own_name(item[0]), item[2])] > 0:
            not_compared["declaration or reference"] += 1
        elif any(first <= item[2] <= last for first, last in result["skipped_lines"]):
            not_compared["inactive #if branch"] += 1
        elif result["macro_lines"][item[2]] > 0:
            # `#define ck_flags_t CK_FLAGS`: libclang's definition there bears the macro's
            # expansion and was set apart above; the indexer reads the written name.
            not_compared["name a macro replaces"] += 1
        else:
            differences.append(("only in quarn", None, item))
    errors = result["error_lines"]
    differences = [(f"{what} (at a syntax error of the parse)"
                    if overlaps(expected, errors) or overlaps(actual, errors) else what,
                    expected, actual) for what, expected, actual in differences]
    return matched, differences, not_compared


def corpus_files(name, root):
    if name == "c-headers":
        base = "/usr/include"
        skip_dirs = {"c++", "llvm-14", "clang", "gtest", "unicode", "nlohmann", "toml++",
                     "node", "z3++.h"}
        found = []
        for directory, subdirs, files in os.walk(base):
            subdirs[:] = sorted(d for d in subdirs
                                if os.path.relpath(os.path.join(directory, d), base)
                                not in skip_dirs)
            for f in sorted(files):
                if not f.endswith(".h"):
                    continue
                path = os.path.join(directory, f)
                with open(path, "rb") as handle:
                    if CXX_HINT.search(handle.read()):
                        continue
                found.append(path)
        return found, "c", []
    if name in ("cxx-stdlib", "cxx-stdlib-blanked"):
        versions = sorted(glob.glob("/usr/include/c++/*"), key=lambda p: p.split("/")[-1])
        base = versions[-1]
        found = []
        for directory, subdirs, files in os.walk(base):
            subdirs[:] = sorted(subdirs)
            found.extend(os.path.join(directory, f) for f in sorted(files))
        return found, "cpp", []
    if name == "ts-sources":
        modules = os.path.join(root, "deps", "node_modules")
        found = []
        for path in sorted(glob.glob(os.path.join(modules, "tree-sitter*", "**", "*.[ch]"),
                                     recursive=True)):
            if "/node_modules/" in os.path.relpath(path, modules) or "/bindings/" in path:
                continue
            with open(path, "rb") as handle:
                if not CXX_HINT.search(handle.read()):
                    found.append(path)
        include = os.path.join(modules, "tree-sitter", "vendor", "tree-sitter", "lib", "include")
        return found, "c", [include]
    raise ValueError(name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quarn", required=True, help="the quarn command-line tool")
    parser.add_argument("--corpus", action="append",
                        choices=["c-headers", "cxx-stdlib", "cxx-stdlib-blanked", "ts-sources"])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), "..", ".."))
    parser.add_argument("--limit", type=int, default=0, help="at most this many files a corpus")
    parser.add_argument("--show", type=int, default=5, help="disagreements shown per group")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--file", action="append", default=[],
                        help="compare only these files (with --language) and show every "
                        "disagreement")
    parser.add_argument("--language", choices=["c", "cpp"], default="c")
    parser.add_argument("--blank", action="store_true",
                        help="with --file: blank libstdc++'s annotation macros first")
    options = parser.parse_args()
    quarn = os.path.abspath(options.quarn)
    status = 0
    with tempfile.TemporaryDirectory(prefix="clang-oracle-") as scratch:
        if options.file:
            results = [compare_file(quarn, os.path.abspath(path), options.language, [], scratch,
                                    options.blank)
                       for path in options.file]
            report("files", options.file, results, 1 << 30)
            return status
        for corpus in options.corpus or ["c-headers", "cxx-stdlib", "cxx-stdlib-blanked",
                                         "ts-sources"]:
            paths, language, include_dirs = corpus_files(corpus, os.path.abspath(options.root))
            paths = sorted(set(os.path.realpath(path) for path in paths))
            if options.limit:
                step = max(1, len(paths) // options.limit)
                paths = paths[::step][:options.limit]
            with concurrent.futures.ProcessPoolExecutor(options.jobs) as pool:
                results = list(pool.map(compare_file, [quarn] * len(paths), paths,
                                        [language] * len(paths), [include_dirs] * len(paths),
                                        [scratch] * len(paths),
                                        [corpus.endswith("-blanked")] * len(paths), chunksize=4))
            report(corpus, paths, results, options.show)
    return status


def report(corpus, paths, results, show):
    skipped = [r for r in results if "skipped" in r]
    total_expected = total_actual = total_matched = 0
    files_agreeing = 0
    groups = collections.defaultdict(list)
    apart = collections.Counter()
    clean_expected = clean_matched = clean_actual = 0
    parsed_expected = parsed_actual = 0
    clean_parse = [0, 0, 0, 0]   # files, libclang, quarn, identical where tree-sitter saw no error
    for result in results:
        if "skipped" in result:
            continue
        matched, differences, not_compared = classify(result)
        apart.update(not_compared)
        apart["macro"] += result["macro_generated"]
        compared_actual = len(result["actual"]) - sum(not_compared.values())
        total_expected += len(result["expected"])
        total_actual += compared_actual
        total_matched += matched
        if result["errors"] == 0:
            clean_expected += len(result["expected"])
            clean_actual += compared_actual
            clean_matched += matched
        files_agreeing += not differences
        if not result["error_lines"]:
            clean_parse[0] += 1
            clean_parse[1] += len(result["expected"])
            clean_parse[2] += compared_actual
            clean_parse[3] += matched
        at_errors_expected = sum(1 for what, e, _ in differences if e and "syntax error" in what)
        at_errors_actual = sum(1 for what, _, a in differences if a and "syntax error" in what)
        parsed_expected += len(result["expected"]) - at_errors_expected
        parsed_actual += compared_actual - at_errors_actual
        for what, expected, actual in differences:
            groups[what].append((result["path"], expected, actual))
    compared = len(results) - len(skipped)
    with_errors = sum(1 for r in results if r.get("errors"))
    print(f"== {corpus}")
    print(f"files: {len(paths)}, {compared} compared ({with_errors} with libclang errors), "
          f"{files_agreeing} agree fully, {len(skipped)} skipped")
    for result in skipped[:show]:
        print(f"  skipped {result['path']}: {result['skipped']}")
    print(f"definitions: libclang {total_expected}, quarn {total_actual}, "
          f"identical {total_matched}")
    print(f"quarn entities not compared: {apart['declaration or reference']} declarations or "
          f"references, "
          f"{apart['inactive #if branch']} in skipped #if branches, "
          f"{apart['name a macro replaces']} whose written name a macro replaces")
    print(f"libclang definitions not compared: {apart['macro']} whose names macros produce")
    rate = total_matched / max(total_expected, total_actual, 1)
    print(f"agreement: {100 * rate:.3f}%")
    clean_rate = clean_matched / max(clean_expected, clean_actual, 1)
    print(f"agreement on files libclang parses without errors: {100 * clean_rate:.3f}% "
          f"({clean_matched} of {max(clean_expected, clean_actual)})")
    parsed_rate = total_matched / max(parsed_expected, parsed_actual, 1)
    print(f"agreement leaving out differences at syntax errors of the parse: "
          f"{100 * parsed_rate:.3f}% ({total_matched} of {max(parsed_expected, parsed_actual)})")
    clean_parse_rate = clean_parse[3] / max(clean_parse[1], clean_parse[2], 1)
    print(f"agreement on the {clean_parse[0]} files tree-sitter parses without a syntax error: "
          f"{100 * clean_parse_rate:.3f}% ({clean_parse[3]} of "
          f"{max(clean_parse[1], clean_parse[2])})")
    for what, items in sorted(groups.items(), key=lambda g: -len(g[1])):
        files = collections.Counter(path for path, _, _ in items)
        print(f"\n{what}: {len(items)} in {len(files)} files "
              f"(most in: {', '.join(f'{f} {n}' for f, n in files.most_common(3))})")
        for path, expected, actual in items[:show]:
            print(f"  {path}: libclang {expected}  quarn {actual}")
    print()


if __name__ == "__main__":
    sys.exit(main())
