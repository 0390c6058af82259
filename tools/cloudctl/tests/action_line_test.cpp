// How an action line read from standard input splits into the action and its arguments.

#include "tools/cloudctl/action_line.h"

#include <gtest/gtest.h>

namespace cloudctl {
namespace {

struct Case {
    std::string line;
    std::string name;
    std::vector<std::string> arguments;
};

TEST(ActionLine, TheLastArgumentTakesTheRestOfTheLine) {
    // The second case covers most of the splitting rules: leading blanks are skipped, a tab
    // separates like a space, and the run of blanks before the text is dropped, while the two
    // spaces inside the last argument and the one after it stay and only the carriage return goes.
    // "send 42   " gives one argument, not an empty second one, so the session can report the
    // missing text. Words after an action that takes none, or after an unknown one such as "fly",
    // are discarded.
    for (const Case& c : std::vector<Case>{
             {"send 42 hello world", "send", {"42", "hello world"}},
             {"  send\t42   兌換@拿鐵  兌換券 \r", "send", {"42", "兌換@拿鐵  兌換券 "}},
             {"scene-send 售完@木屋甜點", "scene-send", {"售完@木屋甜點"}},
             {"item-set g 7 胡蘿蔔 1@2 3", "item-set", {"g", "7", "胡蘿蔔", "1@2 3"}},
             {"item-set-many g 7 a,b x,y z", "item-set-many", {"g", "7", "a,b", "x,y z"}},
             {"upgrade u p e", "upgrade", {"u", "p", "e"}},
             {"quit", "quit", {}},
             {"quit now please", "quit", {}},
             {"send 42", "send", {"42"}},
             {"send 42   ", "send", {"42"}},
             {"fly to the moon", "fly", {}},
         }) {
        const auto action = parseActionLine(c.line);
        // The fatal assertion keeps the lines below from dereferencing an empty result.
        ASSERT_TRUE(action) << c.line;
        EXPECT_EQ(action->name, c.name) << c.line;
        EXPECT_EQ(action->arguments, c.arguments) << c.line;
    }
}

// An empty result makes the session's runNext() pass over the line without printing anything.
TEST(ActionLine, BlankLinesAreNoAction) {
    for (const std::string line : {"", "   ", "\t\r", "\r"}) {
        EXPECT_FALSE(parseActionLine(line)) << '"' << line << '"';
    }
}

// Session::start() compares these counts with the line's arguments and then indexes args without
// another check, up to args[3] for item-set, so a count that is too low would let it read past the
// end.
TEST(ActionLine, EveryDocumentedActionIsKnownWithItsArgumentCount) {
    const std::vector<std::pair<std::string, std::size_t>> actions{{"send", 2},
                                                                   {"close-msg", 2},
                                                                   {"enter-scene", 1},
                                                                   {"scene-send", 1},
                                                                   {"scene-close-msg", 1},
                                                                   {"item-get", 1},
                                                                   {"item-class", 1},
                                                                   {"item-new", 1},
                                                                   {"item-set", 4},
                                                                   {"item-set-many", 4},
                                                                   {"item-delete", 2},
                                                                   {"upgrade", 3},
                                                                   {"wait", 1},
                                                                   {"quit", 0}};
    for (const auto& [name, count] : actions) {
        EXPECT_EQ(argumentCount(name), count) << name;
    }
    // Names are case-sensitive, and an unknown name yields no value, which differs from the 0 of
    // quit.
    EXPECT_FALSE(argumentCount("Send"));
    EXPECT_FALSE(argumentCount(""));
}

// The pieces always number one more than the commas. Empty pieces are kept because item-set-many
// passes names and values as two parallel lists, where dropping one would shift the later values;
// even empty text yields one empty piece.
TEST(ActionLine, CommasSplitNamesAndValues) {
    EXPECT_EQ(splitCommas("Level,XP,胡蘿蔔"), (std::vector<std::string>{"Level", "XP", "胡蘿蔔"}));
    EXPECT_EQ(splitCommas("1@a,,3"), (std::vector<std::string>{"1@a", "", "3"}));
    EXPECT_EQ(splitCommas(""), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace cloudctl
