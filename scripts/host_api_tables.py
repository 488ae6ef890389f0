#!/usr/bin/env python3
"""The host API tables in tests/host_api/: what the host's SDK editions lay out,
as data, and the code made from them.

  import FOLDER OUT      turn measured tables (records.md, suites.md,
                         constants.tsv, member-paths.md) into the TSV files
  checks TABLES OUT.h    static_asserts holding our declarations to every row
  probe TABLES OUT.cpp   a program that prints the rows as the API it is
                         compiled against lays them out
  compare TABLES PRINTED compare a probe's rows with the tables; exit 1 on a
                         difference, naming each row that moved
"""
import re
import sys
from pathlib import Path

TARGETS = ("win64", "mac_x86_64", "mac_arm64")

RECORD_COLUMNS = ("record", "member", "type",
                  "win64_offset", "win64_size", "mac_x86_64_offset", "mac_x86_64_size",
                  "mac_arm64_offset", "mac_arm64_size", "edition_2015")
LAYOUT_COLUMNS = ("record", "kind", "win64_size", "win64_align", "mac_x86_64_size",
                  "mac_x86_64_align", "mac_arm64_size", "mac_arm64_align", "edition_2015")
SUITE_COLUMNS = ("name", "name_macro", "version", "type", "version_macro", "slots", "size",
                 "editions")
FUNCTION_COLUMNS = ("type", "function", "slot", "return_type", "parameter_types")
CONSTANT_COLUMNS = ("name", "kind", "value_2015", "value_2020", "value_2024")
PATH_COLUMNS = ("record", "path", "offset", "size", "type")

FILES = {
    "records.tsv": RECORD_COLUMNS,
    "record_layouts.tsv": LAYOUT_COLUMNS,
    "suites.tsv": SUITE_COLUMNS,
    "suite_functions.tsv": FUNCTION_COLUMNS,
    "constants.tsv": CONSTANT_COLUMNS,
    "member_paths.tsv": PATH_COLUMNS,
}


# ---------------------------------------------------------------- reading
def read_table(folder, name):
    """The rows of one TSV file as dictionaries; '#' lines are comments."""
    columns = FILES[name]
    rows = []
    path = Path(folder) / name
    for number, line in enumerate(path.read_text().splitlines(), 1):
        if not line or line.startswith("#"):
            continue
        cells = line.split("\t")
        if cells == list(columns):
            continue
        if len(cells) != len(columns):
            sys.exit(f"{path}:{number}: {len(cells)} cells, expected {len(columns)}")
        rows.append(dict(zip(columns, cells)))
    return rows


def read_tables(folder):
    return {name: read_table(folder, name) for name in FILES}


# ---------------------------------------------------------------- import
def markdown_rows(lines):
    for line in lines:
        if line.startswith("|") and not set(line) <= set("|-: "):
            cells = re.split(r"(?<!\\)\|", line.strip().strip("|"))
            yield [c.strip().replace("\\|", "|") for c in cells]


def unquote(cell):
    return cell[1:-1] if cell.startswith("`") and cell.endswith("`") else cell


def import_tables(source, out):
    source, out = Path(source), Path(out)
    header = ("# Measured on the host's SDK editions 2015, 2020 and 2024 for Windows x64 and\n"
              "# macOS (x86_64, arm64); offsets and sizes in bytes.\n")
    records, layouts = [], []
    current = None
    text = (source / "records.md").read_text().splitlines()
    for line in text:
        heading = re.match(r"## (\S+) \((struct|union)\)$", line)
        if heading:
            current = heading.group(1)
            layouts.append({"record": current, "kind": heading.group(2), "edition_2015": "same"})
            continue
        if current and line.startswith("size "):
            found = re.findall(r"size (\d+), alignment (\d+)", line)
            for target, (size, align) in zip(TARGETS, found):
                layouts[-1][target + "_size"] = size
                layouts[-1][target + "_align"] = align
        if current and line.startswith("2015 edition:"):
            layouts[-1]["edition_2015"] = line.split(":", 1)[1].strip().rstrip(".")
            layouts[-1]["edition_2015"] = re.sub(r";.*", "", layouts[-1]["edition_2015"])
        if current and line.startswith("| ") and re.match(r"\| \d+ \|", line):
            cells = next(markdown_rows([line]))
            _, member, type_, *numbers = cells
            records.append(dict(zip(RECORD_COLUMNS, [current, member, type_] + numbers[:6]
                                    + [numbers[7]])))
    suites, functions = [], []
    section = None
    for line in (source / "suites.md").read_text().splitlines():
        if line.startswith("## "):
            section = line[3:]
            continue
        for cells in markdown_rows([line]):
            if cells[0] in ("string name", "string name (numeric)"):
                continue
            if section == "Suites":
                suites.append(dict(zip(SUITE_COLUMNS, cells[:7] + [cells[8]])))
            elif section == "Functions called":
                params = "" if cells[6] == "(none)" else cells[6]
                functions.append(dict(zip(FUNCTION_COLUMNS,
                                          [cells[1], cells[2], cells[3], cells[5], params])))
    constants = []
    for line in (source / "constants.tsv").read_text().splitlines():
        if line.startswith("#") or line.startswith("name\t"):
            continue
        cells = line.split("\t")
        # Names the project did not declare come as "sdk name (...)": the
        # suite macros start with k, the rest are enumerators.
        kind = cells[1]
        if kind not in ("enumerator", "macro"):
            kind = "macro" if cells[0].startswith("k") else "enumerator"
        constants.append(dict(zip(CONSTANT_COLUMNS, [cells[0], kind] + cells[3:6])))
    paths = []
    in_paths = False
    for line in (source / "member-paths.md").read_text().splitlines():
        if line.startswith("## "):
            in_paths = line == "## Member paths"
            continue
        if not in_paths:
            continue
        for cells in markdown_rows([line]):
            if cells[0].startswith("record"):
                continue
            paths.append(dict(zip(PATH_COLUMNS, ["PF_ParamDef", unquote(cells[2]), cells[3],
                                                 cells[4], cells[5]])))
    out.mkdir(parents=True, exist_ok=True)
    for name, rows in (("records.tsv", records), ("record_layouts.tsv", layouts),
                       ("suites.tsv", suites), ("suite_functions.tsv", functions),
                       ("constants.tsv", constants), ("member_paths.tsv", paths)):
        columns = FILES[name]
        with open(out / name, "w") as f:
            f.write(header)
            f.write("\t".join(columns) + "\n")
            for row in rows:
                f.write("\t".join(row[c] for c in columns) + "\n")


# ---------------------------------------------------------------- shared by the generators
def cxx_name(record):
    """A C++ name for a record row: 'PF_ParamDef.uu' is the unnamed union uu."""
    return record.replace(".", "_")


def aliases(tables):
    """Aliases for the unnamed unions and structs, parents first."""
    lines = []
    for layout in tables["record_layouts.tsv"]:
        record = layout["record"]
        if "." in record:
            parent, member = record.rsplit(".", 1)
            lines.append(f"using {cxx_name(record)} = decltype({cxx_name(parent)}::{member});")
    return lines


def number(cell):
    """'513 (0x201)' -> '513'; None for '-' (not declared) and for strings."""
    cell = cell.strip()
    if cell == "-" or cell.startswith('"'):
        return None
    return cell.split()[0]


def has_type(type_):
    return "(unnamed" not in type_


def function_type(row):
    return f"{row['return_type']} (*)({row['parameter_types']})"


SELECT = """#if defined(_WIN64)
#define VELMORA_HOST_ROW(win64, mac_x86_64, mac_arm64) win64
#define VELMORA_HOST_TARGET "win64"
#elif defined(__APPLE__) && defined(__aarch64__)
#define VELMORA_HOST_ROW(win64, mac_x86_64, mac_arm64) mac_arm64
#define VELMORA_HOST_TARGET "mac_arm64"
#elif defined(__APPLE__)
#define VELMORA_HOST_ROW(win64, mac_x86_64, mac_arm64) mac_x86_64
#define VELMORA_HOST_TARGET "mac_x86_64"
#else
// Other LP64 targets (Linux x86-64: the stand-in host) are held to the
// Windows x64 rows, the layout the module for After Effects has there.
#define VELMORA_HOST_ROW(win64, mac_x86_64, mac_arm64) win64
#define VELMORA_HOST_TARGET "win64"
#endif
"""


def row(values, field):
    return "VELMORA_HOST_ROW({}, {}, {})".format(*(values[f"{t}_{field}"] for t in TARGETS))


def write_code(out, lines):
    Path(out).parent.mkdir(parents=True, exist_ok=True)
    Path(out).write_text("\n".join(lines) + "\n")


# ---------------------------------------------------------------- checks
def write_checks(folder, out):
    t = read_tables(folder)
    o = ["// Generated from tests/host_api/*.tsv by scripts/host_api_tables.py: every row of",
         "// the host's tables as a compile-time check of our declarations.",
         "#pragma once", "#include <cstddef>", "#include <type_traits>", "#include <utility>", "",
         SELECT,
         "namespace velmora_host_api_check {",
         "constexpr bool SameText(const char* a, const char* b) {",
         "    while (*a && *a == *b) ++a, ++b;",
         "    return *a == *b;",
         "}",
         "}  // namespace velmora_host_api_check", ""]
    o += aliases(t)
    o.append("")
    for layout in t["record_layouts.tsv"]:
        r, c = layout["record"], cxx_name(layout["record"])
        o.append(f'static_assert(sizeof({c}) == {row(layout, "size")}, "{r}: not the host\'s size");')
        o.append(f'static_assert(alignof({c}) == {row(layout, "align")}, '
                 f'"{r}: not the host\'s alignment");')
    for m in t["records.tsv"]:
        r, c, name = m["record"], cxx_name(m["record"]), m["member"]
        o.append(f'static_assert(offsetof({c}, {name}) == {row(m, "offset")}, '
                 f'"{r}.{name}: not at the host\'s offset");')
        o.append(f'static_assert(sizeof({c}::{name}) == {row(m, "size")}, '
                 f'"{r}.{name}: not the host\'s size");')
        if has_type(m["type"]):
            o.append(f'static_assert(std::is_same<decltype({c}::{name}), {m["type"]}>::value, '
                     f'"{r}.{name}: not of the host\'s type {m["type"]}");')
    for p in t["member_paths.tsv"]:
        r, path = p["record"], p["path"]
        value = f"std::declval<{r}&>().{path}"
        o.append(f'static_assert(offsetof({r}, {path}) == {p["offset"]}, '
                 f'"{r}.{path}: not at the host\'s offset");')
        o.append(f'static_assert(sizeof({value}) == {p["size"]}, "{r}.{path}: not the host\'s size");')
        o.append(f'static_assert(std::is_same<std::remove_reference<decltype({value})>::type, '
                 f'{p["type"]}>::value, "{r}.{path}: not of the host\'s type {p["type"]}");')
    for s in t["suites.tsv"]:
        o.append(f'static_assert(velmora_host_api_check::SameText({s["name_macro"]}, {s["name"]}), '
                 f'"{s["name_macro"]}: not the host\'s suite name {s["name"][1:-1]}");')
        o.append(f'static_assert({s["version_macro"]} == {s["version"]}, '
                 f'"{s["version_macro"]}: not the host\'s version {s["version"]}");')
        o.append(f'static_assert(sizeof({s["type"]}) == {s["size"]}, '
                 f'"{s["type"]}: not the host\'s table size ({s["slots"]} slots)");')
    for f in t["suite_functions.tsv"]:
        name = f'{f["type"]}.{f["function"]}'
        o.append(f'static_assert(offsetof({f["type"]}, {f["function"]}) == {f["slot"]} * sizeof(void*), '
                 f'"{name}: not in the host\'s slot {f["slot"]}");')
        o.append(f'static_assert(std::is_same<decltype({f["type"]}::{f["function"]}), '
                 f'{function_type(f)}>::value, "{name}: not the host\'s signature");')
    absent = []
    for k in t["constants.tsv"]:
        name, value = k["name"], k["value_2024"]
        if value == "-":
            absent.append(name)
        elif value.startswith('"'):
            o.append(f'static_assert(velmora_host_api_check::SameText({name}, {value}), '
                     f'"{name}: not the host\'s text {value[1:-1]}");')
        else:
            n = number(value)
            o.append(f'static_assert(static_cast<long long>({name}) == {n}LL, '
                     f'"{name}: not the host\'s value {value}");')
    # A name the host's API does not declare must not be declared here: a
    # macro shows by #ifdef; an enumerator or a variable of that name hides
    # a struct declared with it in the same scope, whose size no scalar has.
    o.append("")
    for name in absent:
        o += [f"#ifdef {name}", f'#error "{name}: not a name of the host\'s API"', "#else",
              f"struct {name} {{ char absent[3]; }};",
              f'static_assert(sizeof({name}) == 3, "{name}: not a name of the host\'s API");',
              "#endif"]
    write_code(out, o)


# ---------------------------------------------------------------- probe
def write_probe(folder, out):
    t = read_tables(folder)
    o = ["// Generated from tests/host_api/*.tsv by scripts/host_api_tables.py: prints every",
         "// row of the host's tables as the API this program is compiled against lays",
         "// it out, for scripts/host_api_tables.py compare.",
         "#include <cstddef>", "#include <cstdio>", "#include <utility>", "",
         '#include "host/host_api.h"', "",
         SELECT,
         "namespace {",
         "void Text(const char* kind, const char* name, const char* text) {",
         '    std::printf("%s\\t%s\\t\\"%s\\"\\n", kind, name, text);',
         "}",
         "void Number(const char* kind, const char* name, long long value) {",
         '    std::printf("%s\\t%s\\t%lld\\n", kind, name, value);',
         "}",
         "void Pair(const char* kind, const char* name, size_t a, size_t b) {",
         '    std::printf("%s\\t%s\\t%zu\\t%zu\\n", kind, name, a, b);',
         "}"]
    o += ["  " + a for a in aliases(t)]
    o += ["}  // namespace", "", "int main() {",
          '    std::printf("target\\t%s\\n", VELMORA_HOST_TARGET);']
    for layout in t["record_layouts.tsv"]:
        c = cxx_name(layout["record"])
        o.append(f'    Pair("record", "{layout["record"]}", sizeof({c}), alignof({c}));')
    for m in t["records.tsv"]:
        c, name = cxx_name(m["record"]), m["member"]
        o.append(f'    Pair("member", "{m["record"]}.{name}", offsetof({c}, {name}), '
                 f'sizeof({c}::{name}));')
    for p in t["member_paths.tsv"]:
        r, path = p["record"], p["path"]
        o.append(f'    Pair("path", "{r}.{path}", offsetof({r}, {path}), '
                 f'sizeof(std::declval<{r}&>().{path}));')
    for s in t["suites.tsv"]:
        o.append(f'    Text("suite_name", "{s["name_macro"]}", {s["name_macro"]});')
        o.append(f'    Number("suite_version", "{s["version_macro"]}", {s["version_macro"]});')
        o.append(f'    Number("suite_size", "{s["type"]}", sizeof({s["type"]}));')
    for f in t["suite_functions.tsv"]:
        o.append(f'    Number("slot", "{f["type"]}.{f["function"]}", '
                 f'offsetof({f["type"]}, {f["function"]}) / sizeof(void*));')
    for k in t["constants.tsv"]:
        name, value = k["name"], k["value_2024"]
        if value == "-":
            continue
        if value.startswith('"'):
            o.append(f'    Text("constant", "{name}", {name});')
        else:
            o.append(f'    Number("constant", "{name}", static_cast<long long>({name}));')
    o += ["    return 0;", "}"]
    write_code(out, o)


# ---------------------------------------------------------------- compare
def expected_rows(t, target):
    """The rows a probe for `target` must print, keyed by kind and name."""
    rows = {}
    for layout in t["record_layouts.tsv"]:
        rows[("record", layout["record"])] = (f"{layout[target + '_size']}\t"
                                              f"{layout[target + '_align']}")
    for m in t["records.tsv"]:
        rows[("member", f"{m['record']}.{m['member']}")] = (f"{m[target + '_offset']}\t"
                                                           f"{m[target + '_size']}")
    for p in t["member_paths.tsv"]:
        rows[("path", f"{p['record']}.{p['path']}")] = f"{p['offset']}\t{p['size']}"
    for s in t["suites.tsv"]:
        rows[("suite_name", s["name_macro"])] = s["name"]
        rows[("suite_version", s["version_macro"])] = s["version"]
        rows[("suite_size", s["type"])] = s["size"]
    for f in t["suite_functions.tsv"]:
        rows[("slot", f"{f['type']}.{f['function']}")] = f["slot"]
    for k in t["constants.tsv"]:
        if k["value_2024"] != "-":
            rows[("constant", k["name"])] = number(k["value_2024"]) or k["value_2024"]
    return rows


def compare(folder, printed):
    t = read_tables(folder)
    lines = Path(printed).read_text().splitlines()
    if not lines or not lines[0].startswith("target\t"):
        sys.exit(f"{printed}: not a probe's output (no target line)")
    target = lines[0].split("\t", 1)[1]
    if target not in TARGETS:
        sys.exit(f"{printed}: unknown target {target}")
    expected = expected_rows(t, target)
    seen = {}
    for line in lines[1:]:
        kind, name, value = line.split("\t", 2)
        seen[(kind, name)] = value
    differences = 0
    for key, want in expected.items():
        got = seen.get(key)
        if got is None:
            print(f"missing\t{key[0]}\t{key[1]}\ttables: {want}")
            differences += 1
        elif got != want:
            print(f"moved\t{key[0]}\t{key[1]}\ttables: {want}\tprobe: {got}")
            differences += 1
    for key in seen.keys() - expected.keys():
        print(f"unknown\t{key[0]}\t{key[1]}")
        differences += 1
    print(f"{len(expected)} rows for {target}: {differences} differ")
    return 1 if differences else 0


if __name__ == "__main__":
    command, *args = sys.argv[1:] or ["help"]
    if command == "import" and len(args) == 2:
        import_tables(*args)
    elif command == "checks" and len(args) == 2:
        write_checks(*args)
    elif command == "probe" and len(args) == 2:
        write_probe(*args)
    elif command == "compare" and len(args) == 2:
        sys.exit(compare(*args))
    else:
        sys.exit(__doc__)
