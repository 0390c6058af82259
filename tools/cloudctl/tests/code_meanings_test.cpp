// The meanings of cloudctl's codes: the tables the documentation shows are the code's,
// the backend's error numbers are all there, and a code without a row of its own is
// read by the rule of its kind.

#include "tools/cloudctl/code_meanings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace cloudctl {
namespace {

constexpr CodeKind kKinds[] = {CodeKind::login,  CodeKind::state,    CodeKind::send,
                               CodeKind::scene,  CodeKind::item,     CodeKind::account,
                               CodeKind::locate, CodeKind::cloudctl, CodeKind::webApi};

std::vector<std::string> readLines(const std::string& file) {
    std::ifstream in(file);
    EXPECT_TRUE(in) << "cannot read " << file;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The table as the README shows it.
std::string markdownTable(CodeKind kind) {
    std::ostringstream out;
    out << "| Code | Meaning |\n|---|---|\n";
    for (const CodeMeaning& row : codeTable(kind)) {
        out << "| " << row.code << " | " << row.meaning << " |\n";
    }
    return out.str();
}

// The lines after `<!-- codes: NAME -->` up to the first line that is not a table row.
std::string tableAfterMarker(const std::vector<std::string>& lines, std::string_view name) {
    const std::string marker = "<!-- codes: " + std::string(name) + " -->";
    std::string table;
    bool inside = false;
    for (const std::string& line : lines) {
        if (inside) {
            if (!line.starts_with("|")) {
                break;
            }
            table += line + "\n";
        } else if (line == marker) {
            inside = true;
        }
    }
    return table;
}

TEST(CodeMeanings, TheReadmeShowsEveryTableOfTheCode) {
    const std::vector<std::string> readme = readLines(CLOUDCTL_README);
    for (const CodeKind kind : kKinds) {
        const std::string expected = markdownTable(kind);
        EXPECT_EQ(tableAfterMarker(readme, kindName(kind)), expected)
            << "tools/cloudctl/README.md: the table after <!-- codes: " << kindName(kind)
            << " --> should read\n"
            << expected;
    }
}

TEST(CodeMeanings, EveryErrorNumberOfTheBackendHasAMeaning) {
    // The numbers of backend/README.md's "Error numbers" table.
    std::set<std::int32_t> documented;
    bool inside = false;
    const std::regex row(R"(^\| (\d+) \|)");
    for (const std::string& line : readLines(BACKEND_README)) {
        if (line == "### Error numbers") {
            inside = true;
        } else if (inside && line.starts_with("#")) {
            break;
        }
        std::smatch match;
        if (inside && std::regex_search(line, match, row)) {
            documented.insert(std::stoi(match[1]));
        }
    }
    ASSERT_FALSE(documented.empty()) << "no error numbers found in " << BACKEND_README;
    for (const std::int32_t number : documented) {
        EXPECT_NE(meaningOf(CodeKind::webApi, number),
                  "the backend's error number " + std::to_string(number))
            << "error number " << number << " of backend/README.md has no meaning";
    }
}

TEST(CodeMeanings, NoKindHasACodeTwiceOrAMeaningMissing) {
    for (const CodeKind kind : kKinds) {
        std::set<std::int32_t> codes;
        for (const CodeMeaning& row : codeTable(kind)) {
            EXPECT_TRUE(codes.insert(row.code).second) << kindName(kind) << " " << row.code;
            EXPECT_FALSE(row.meaning.empty()) << kindName(kind) << " " << row.code;
            EXPECT_EQ(row.meaning.find('|'), std::string_view::npos) << row.meaning;
        }
    }
}

TEST(CodeMeanings, ACodeWithoutARowIsReadByTheRuleOfItsKind) {
    struct Case {
        CodeKind kind;
        std::int32_t code;
        std::string meaning;
    };
    for (const Case& c : std::vector<Case>{
             // A login's other codes: the locator's error number, else a denial's.
             {CodeKind::login, 10, "the locator's error: unknown game"},
             {CodeKind::login, 116, "the server denied the login (code -116)"},
             {CodeKind::login, -7, "unknown code"},
             // The service calls pass the backend's error numbers on.
             {CodeKind::item, 21, "no such item instance of this player"},
             {CodeKind::account, 4002, "user id already taken"},
             {CodeKind::scene, 30, "the scene is locked"},
             {CodeKind::locate, 10, "unknown game"},
             {CodeKind::item, 7777, "the backend's error number 7777"},
             // The rest do not.
             {CodeKind::state, 4002, "unknown code"},
             {CodeKind::send, 21, "unknown code"},
             {CodeKind::cloudctl, 5, "unknown code"},
         }) {
        EXPECT_EQ(meaningOf(c.kind, c.code), c.meaning) << kindName(c.kind) << " " << c.code;
    }
}

}  // namespace
}  // namespace cloudctl
