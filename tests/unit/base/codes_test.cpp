#include "base/codes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

// One row of the manual's exit-status table: the status a shell sees, the
// job's code and the start of the meaning.
struct ManualRow {
    int iStatus;
    int iCode;
    std::string meaning;
};

std::string Trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The rows of "# EXIT STATUS" in update.8.scd, keyed by code. scdoc writes a
// table row as "|  status", then ":  code" and ":  meaning" (the meaning
// goes on over indented lines, joined here by single blanks); the header
// row and the "other" row carry no numbers and are left out.
std::map<int, ManualRow> ReadExitTable(const std::string &path)
{
    std::ifstream in(path);
    std::map<int, ManualRow> rows;
    std::string line;
    bool bInSection = false;
    int iCell = 0;
    ManualRow row{};
    bool bNumbered = false;
    while (std::getline(in, line)) {
        if (line.rfind("# ", 0) == 0) {
            bInSection = line == "# EXIT STATUS";
            continue;
        }
        if (!bInSection || line.empty()) {
            continue;
        }
        if (line[0] == '|') {
            std::string cell = Trim(line.substr(1));
            bNumbered = !cell.empty() && (isdigit(static_cast<unsigned char>(cell[0])) != 0);
            row = ManualRow{bNumbered ? std::stoi(cell) : 0, 0, ""};
            iCell = 1;
        } else if (line[0] == ':' && bNumbered) {
            std::string cell = Trim(line.substr(1));
            if (iCell == 1) {
                row.iCode = std::stoi(cell);
            } else if (iCell == 2) {
                row.meaning = cell;
                rows[row.iCode] = row;
            }
            iCell++;
        } else if (bNumbered && iCell == 3 && (line[0] == ' ' || line[0] == '\t')) {
            rows[row.iCode].meaning += " " + Trim(line);
        }
    }
    return rows;
}

// The manual's table and the codes of the tool are one list: every code the
// header names is in the manual with the status a shell sees and the meaning
// the header gives (the row's start for the first name of a value, words of
// the row for a second family's code of the same value), and the manual
// names no code the header lacks.
TEST(JobCodes, TheManualsExitTableIsTheHeaders)
{
    std::map<int, ManualRow> rows = ReadExitTable(UNIT_SOURCE_DIR "/docs/man/update.8.scd");
    ASSERT_TRUE(rows.count(0) == 1) << "no exit-status table read from update.8.scd";
    EXPECT_EQ(0, rows[0].iStatus);
    std::map<int, const char *> firstName;
    for (const UPDATE_CODE_S &st : UPDATE_JOB_CODES) {
        auto it = rows.find(st.iCode);
        ASSERT_NE(rows.end(), it) << st.pszName << " (" << st.iCode << ") is not in the manual";
        EXPECT_EQ(st.iCode & 0xFF, it->second.iStatus) << st.pszName;
        bool bFirst = firstName.emplace(st.iCode, st.pszName).second;
        if (bFirst) {
            EXPECT_EQ(0u, it->second.meaning.rfind(st.pszMeaning, 0))
                << st.pszName << ": the manual says \"" << it->second.meaning << "\"";
        } else {
            EXPECT_NE(std::string::npos, it->second.meaning.find(st.pszMeaning))
                << st.pszName << " shares " << st.iCode << " with " << firstName[st.iCode]
                << ": the manual says \"" << it->second.meaning << "\"";
        }
    }
    for (const auto &kv : rows) {
        if (kv.first == 0) {
            continue;
        }
        bool bKnown = false;
        for (const UPDATE_CODE_S &st : UPDATE_JOB_CODES) {
            bKnown = bKnown || st.iCode == kv.first;
        }
        EXPECT_TRUE(bKnown) << "the manual's code " << kv.first << " has no name in base/codes.h";
    }
}

}  // namespace
