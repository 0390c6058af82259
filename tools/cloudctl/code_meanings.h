#pragma once
// What each code in cloudctl's output means. The same number means different things
// in different reports (113 is a refused login, 13 a wrong server number), so a code is
// read by the kind of report that carries it. These tables are also the ones in
// tools/cloudctl/README.md: a unit test holds the two in step.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cloudctl {

enum class CodeKind {
    login,     // a connection's login completion (the "completion" event)
    state,     // a state number (the "state" event)
    send,      // send, close-msg, scene-send, scene-close-msg
    scene,     // entering a scene (the "scene-completion" event, enter-scene)
    item,      // the item-* actions
    account,   // register, quick-account, upgrade
    locate,    // locate
    cloudctl,  // what cloudctl answers itself: wait, quit, help, and its refusals
    webApi,    // the backend's error numbers, which the kinds above pass on
};

struct CodeMeaning {
    std::int32_t code;
    std::string_view meaning;
};

// The rows of `kind` in the order the documentation lists them.
std::span<const CodeMeaning> codeTable(CodeKind kind);

// The meaning of `code` in a report of `kind`: its row, else the backend's error number
// for the kinds that pass those on, else a text that says what the number is.
std::string meaningOf(CodeKind kind, std::int32_t code);

// The name the documentation's marker gives a kind's table ("login", "web-api", ...).
std::string_view kindName(CodeKind kind);

}  // namespace cloudctl
