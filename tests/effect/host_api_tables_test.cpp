// The host's tables (tests/host_api/*.tsv) and what the build makes of them:
// a compile-time check of every row against our declarations, which stops
// the build naming the record and member a declaration leaves, and the probe
// a builder with the host's SDK runs, whose rows the compare script holds to
// the tables.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using velmora_test::ChildProcess;
using velmora_test::ReadText;
using velmora_test::RunResult;
using velmora_test::TempDir;

const std::string kTables = std::string(VELMORA_SOURCE_DIR) + "/tests/host_api";
const std::string kTool = std::string(VELMORA_SOURCE_DIR) + "/scripts/host_api_tables.py";
const std::string kChecks = std::string(VELMORA_BINARY_DIR) + "/host_api/host_api_checks.h";

using Row = std::vector<std::string>;

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    return parts;
}

// The data rows of one table: comments and the column names left out.
std::vector<Row> TableRows(const std::string& folder, const std::string& name) {
    std::vector<Row> rows;
    bool header = true;
    for (const std::string& line : Split(ReadText(folder + "/" + name), '\n')) {
        if (line.empty() || line[0] == '#') continue;
        if (header) {
            header = false;
            continue;
        }
        rows.push_back(Split(line, '\t'));
    }
    return rows;
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

RunResult RunTool(const std::vector<std::string>& argv, const std::string& dir,
                  const std::string& tag) {
    ChildProcess child(argv, velmora_test::EnvironmentWith({}), dir + "/" + tag + ".out",
                       dir + "/" + tag + ".err");
    return child.Wait();
}

// Every row of every table has its check in the generated header: the
// message of each check starts with the row's name.
TEST(HostApiTablesTest, EveryRowOfTheTablesIsChecked) {
    const std::string checks = ReadText(kChecks);
    ASSERT_FALSE(checks.empty()) << kChecks;
    std::vector<std::string> expected;
    for (const Row& r : TableRows(kTables, "record_layouts.tsv")) {
        expected.push_back(r[0] + ": not the host's size");
        expected.push_back(r[0] + ": not the host's alignment");
    }
    for (const Row& r : TableRows(kTables, "records.tsv")) {
        expected.push_back(r[0] + "." + r[1] + ": not at the host's offset");
        expected.push_back(r[0] + "." + r[1] + ": not the host's size");
        if (r[2].find("(unnamed") == std::string::npos)
            expected.push_back(r[0] + "." + r[1] + ": not of the host's type " + r[2]);
    }
    for (const Row& r : TableRows(kTables, "member_paths.tsv")) {
        expected.push_back(r[0] + "." + r[1] + ": not at the host's offset");
        expected.push_back(r[0] + "." + r[1] + ": not the host's size");
        expected.push_back(r[0] + "." + r[1] + ": not of the host's type " + r[4]);
    }
    for (const Row& r : TableRows(kTables, "suites.tsv")) {
        expected.push_back(r[1] + ": not the host's suite name");
        expected.push_back(r[4] + ": not the host's version " + r[2]);
        expected.push_back(r[3] + ": not the host's table size");
    }
    for (const Row& r : TableRows(kTables, "suite_functions.tsv")) {
        expected.push_back(r[0] + "." + r[1] + ": not in the host's slot " + r[2]);
        expected.push_back(r[0] + "." + r[1] + ": not the host's signature");
    }
    for (const Row& r : TableRows(kTables, "constants.tsv")) {
        expected.push_back(r[4] == "-" ? r[0] + ": not a name of the host's API"
                                       : r[0] + ": not the host's");
    }
    // 55 records and unions, 374 members, 17 suites, 35 calls, 178 constants.
    EXPECT_GE(expected.size(), 55u * 2 + 374 * 2 + 17 * 3 + 35 * 2 + 178);
    for (const std::string& message : expected)
        EXPECT_NE(checks.find("\"" + message), std::string::npos) << message;
}

struct Change {
    const char* table;
    std::string row;  // the start of the row that changes
    size_t column;
    std::string value;  // its new value
    std::string named;  // what every error the build stops with names
};

// The tables with one cell changed stand for declarations that left the
// host's layout: the checks made from them no longer compile, and each error
// names the row.
TEST(HostApiTablesTest, ADeclarationThatLeavesTheTablesStopsTheBuildNamingIt) {
    const std::vector<Change> changes = {
        {"records.tsv", "PF_InData\tpica_basicP\t", 3, "168",
         "PF_InData.pica_basicP: not at the host's offset"},
        {"records.tsv", "PF_CheckoutResult\tsolid\t", 4, "4",
         "PF_CheckoutResult.solid: not the host's size"},
        {"records.tsv", "PF_ANSICallbacks\tsprintf\t", 2,
         "A_u_long (*)(A_char *, const A_char *, ...)",
         "PF_ANSICallbacks.sprintf: not of the host's type"},
        {"record_layouts.tsv", "PF_InData\t", 2, "176", "PF_InData: not the host's size"},
        {"record_layouts.tsv", "PF_CheckoutResult\t", 3, "8",
         "PF_CheckoutResult: not the host's alignment"},
        {"member_paths.tsv", "PF_ParamDef\tu.bd.u.nameptr\t", 2, "60",
         "PF_ParamDef.u.bd.u.nameptr: not at the host's offset"},
        {"suites.tsv", "\"AEGP Layer Suite\"\tkAEGPLayerSuite\t13\t", 6, "24",
         "AEGP_LayerSuite7: not the host's table size"},
        {"suites.tsv", "\"AEGP Layer Suite\"\tkAEGPLayerSuite\t13\t", 2, "7",
         "kAEGPLayerSuiteVersion7: not the host's version"},
        {"suites.tsv", "\"PF Color Settings Suite\"\t", 0, "\"AEGP Color Settings Suite\"",
         "kAEGPColorSettingsSuite: not the host's suite name"},
        {"suite_functions.tsv", "PF_ANSICallbacksSuite1\tsprintf\t", 2, "0",
         "PF_ANSICallbacksSuite1.sprintf: not in the host's slot 0"},
        {"suite_functions.tsv", "AEGP_StreamSuite2\tAEGP_GetNewStreamValue\t", 4,
         "AEGP_PluginID, AEGP_StreamRefH, AEGP_LTimeMode, const A_Time *, A_Boolean, "
         "AEGP_StreamValue2 *",
         "AEGP_StreamSuite2.AEGP_GetNewStreamValue: not the host's signature"},
        {"constants.tsv", "kSPSuiteNotFoundError\t", 4, "1394691654",
         "kSPSuiteNotFoundError: not the host's value"},
        {"constants.tsv", "kPFWorldSuite\t", 4, "\"PF World Suite 2\"",
         "kPFWorldSuite: not the host's text"},
        {"constants.tsv", "PF_WorldFlag_WRITEABLE\t", 4, "-",
         "PF_WorldFlag_WRITEABLE: not a name of the host's API"},
        {"constants.tsv", "kAEGPWorldSuiteVersion3\t", 4, "-",
         "kAEGPWorldSuiteVersion3: not a name of the host's API"},
    };
    TempDir dir;
    std::vector<std::unique_ptr<ChildProcess>> builds;
    for (size_t k = 0; k < changes.size(); ++k) {
        const Change& c = changes[k];
        const std::string tables = dir.path() + "/tables" + std::to_string(k);
        std::filesystem::copy(kTables, tables);
        std::string text = ReadText(tables + "/" + c.table);
        const size_t at = text.find("\n" + c.row);
        ASSERT_NE(at, std::string::npos) << c.row;
        const size_t end = text.find('\n', at + 1);
        Row cells = Split(text.substr(at + 1, end - at - 1), '\t');
        ASSERT_LT(c.column, cells.size()) << c.row;
        cells[c.column] = c.value;
        std::string line;
        for (const std::string& cell : cells) line += (line.empty() ? "" : "\t") + cell;
        text.replace(at + 1, end - at - 1, line);
        WriteText(tables + "/" + c.table, text);
        ASSERT_EQ(RunTool({VELMORA_PYTHON, kTool, "checks", tables, tables + "/host_api_checks.h"},
                          dir.path(), "generate" + std::to_string(k))
                      .code,
                  0);
        builds.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{VELMORA_CXX_COMPILER, "-std=c++17", "-fsyntax-only",
                                     "-I" + std::string(VELMORA_SOURCE_DIR) + "/src", "-I" + tables,
                                     kTables + "/layout_check.cpp"},
            velmora_test::EnvironmentWith({}), dir.path() + "/build" + std::to_string(k) + ".out",
            dir.path() + "/build" + std::to_string(k) + ".err"));
    }
    for (size_t k = 0; k < changes.size(); ++k) {
        const RunResult r = builds[k]->Wait();
        SCOPED_TRACE(changes[k].named);
        EXPECT_NE(r.code, 0) << "the build went on";
        int errors = 0;
        for (const std::string& line : Split(r.err, '\n')) {
            // Diagnostics only: clang ends with a count ("1 error generated.").
            if (line.find("error:") == std::string::npos) continue;
            ++errors;
            EXPECT_NE(line.find(changes[k].named), std::string::npos) << line;
        }
        EXPECT_GT(errors, 0) << r.err;
    }
}

struct ProbeEdit {
    std::string row;          // the start of a line of the probe's output
    std::string replacement;  // the whole line in its place; empty: the line left out
    std::string reported;     // the line the comparison prints for it
};

// The probe built through VELMORA_HOST_API_HEADER (here with a header that
// includes our own declarations) prints every row as the tables have it; a
// row that moved, or that the probe lacks, is named by the comparison.
TEST(HostApiTablesTest, TheProbeOfTheBuilderBuildPrintsTheTablesRows) {
    TempDir dir;
    const RunResult probe = RunTool(
        {std::string(VELMORA_HOST_API_SWITCH_DIR) + "/velmora_host_api_probe"}, dir.path(), "probe");
    ASSERT_EQ(probe.code, 0) << probe.err;
    ASSERT_EQ(probe.out.rfind("target\twin64\n", 0), 0u) << probe.out.substr(0, 40);
    const std::string printed = dir.path() + "/probe.out";
    const RunResult same =
        RunTool({VELMORA_PYTHON, kTool, "compare", kTables, printed}, dir.path(), "same");
    EXPECT_EQ(same.code, 0) << same.out << same.err;
    EXPECT_NE(same.out.find(": 0 differ"), std::string::npos) << same.out;

    const std::vector<ProbeEdit> edits = {
        {"member\tPF_InData.pica_basicP\t", "member\tPF_InData.pica_basicP\t168\t8",
         "moved\tmember\tPF_InData.pica_basicP\ttables: 384\t8\tprobe: 168\t8"},
        {"record\tPF_ParamDef\t", "record\tPF_ParamDef\t88\t8",
         "moved\trecord\tPF_ParamDef\ttables: 176\t8"},
        {"slot\tPF_WorldTransformSuite1.transfer_rect\t",
         "slot\tPF_WorldTransformSuite1.transfer_rect\t0",
         "moved\tslot\tPF_WorldTransformSuite1.transfer_rect\ttables: 5\tprobe: 0"},
        {"suite_size\tAEGP_StreamSuite2\t", "",
         "missing\tsuite_size\tAEGP_StreamSuite2\ttables: 176"},
        {"constant\tkAEGPColorSettingsSuite\t",
         "constant\tkAEGPColorSettingsSuite\t\"PF Color Settings\"",
         "moved\tconstant\tkAEGPColorSettingsSuite"},
    };
    for (size_t k = 0; k < edits.size(); ++k) {
        const ProbeEdit& e = edits[k];
        SCOPED_TRACE(e.row);
        std::string text = probe.out;
        const size_t at = text.find("\n" + e.row);
        ASSERT_NE(at, std::string::npos);
        const size_t end = text.find('\n', at + 1);
        text.replace(at + 1, end - at - (e.replacement.empty() ? 0 : 1), e.replacement);
        const std::string edited = dir.path() + "/edited" + std::to_string(k) + ".txt";
        WriteText(edited, text);
        const RunResult r = RunTool({VELMORA_PYTHON, kTool, "compare", kTables, edited}, dir.path(),
                                    "compare" + std::to_string(k));
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(e.reported), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(": 1 differ"), std::string::npos) << r.out;
    }
}

}  // namespace
