/*
 * Turns a numeric code from a report into a sentence, using one constant table for each kind of
 * report. A lookup tries the kind's own table first, so a kind can give a number its own meaning
 * even where the backend's error numbers use it too. Only when that fails does it consult the
 * backend's table, and whether that result is used depends on the kind. The tables are
 * compile-time constants, so the spans and views taken from them stay valid for the whole run and
 * can be read from any thread.
 */
#include "tools/cloudctl/code_meanings.h"

#include <array>

#include "sdk/core/cloud_codes.h"

namespace cloudctl {

namespace {

namespace completion = cloud::CompletionCode;
namespace state = cloud::StateCode;

// The login's own codes. The denials are cloudd's (backend/hub/hub.h), reported as
// their absolute value.
constexpr std::array kLogin{
    CodeMeaning{completion::LoggedIn, "logged in"},
    CodeMeaning{completion::SocketStartFailed, "the WebSocket could not be started"},
    CodeMeaning{completion::OwnSubscriptionFailed, "the player's own channel was refused"},
    CodeMeaning{111, "the server could not read the login answer"},
    CodeMeaning{112, "the server knows no game with that GUID"},
    CodeMeaning{113, "wrong user id or password (or too many failed logins: wait)"},
    CodeMeaning{114, "the account is disabled"},
    CodeMeaning{115, "the server could not open a session"},
    CodeMeaning{completion::LoginDeniedBelowMinus199,
                "the server denied the login (code below -199)"},
    CodeMeaning{completion::ChannelLookupFailed, "the player's channel could not be read"},
    CodeMeaning{completion::NicknameLookupFailed, "the player's nickname could not be read"},
    CodeMeaning{completion::NoMessagingServer, "the locator named no messaging server"},
    CodeMeaning{completion::LocatorRequestFailed,
                "the locator could not be reached or its reply was unreadable"},
    CodeMeaning{completion::SocketClosedBeforeOpen, "the WebSocket closed before it opened"},
    CodeMeaning{completion::UnreadableLoginReply, "the server's login reply was unreadable"},
};

// The rows first follow a login from the locator's answer to being online, then list the failures.
// Callers of codeTable see this order, so a new row belongs where the documentation has it. The
// array's length is deduced from its rows, here and in the tables below.
constexpr std::array kState{
    CodeMeaning{state::Located, "messaging server located; opening the WebSocket"},
    CodeMeaning{state::SocketOpen, "WebSocket open; waiting for the challenge"},
    CodeMeaning{state::CredentialsSent, "credentials sent; waiting for the verdict"},
    CodeMeaning{state::LoginAccepted, "login accepted; looking up the player's channel"},
    CodeMeaning{state::ChannelFound, "channel found; reading the nickname"},
    CodeMeaning{state::Online, "online"},
    CodeMeaning{state::SendIoSocketError, "a send failed (I/O error from the socket); sends stop"},
    CodeMeaning{state::ConnectionLost, "connection lost"},
    CodeMeaning{state::SendSocketError, "a send failed (socket error); sends stop"},
    CodeMeaning{state::SendSocketDisposed, "a send failed (socket already closed); sends stop"},
    CodeMeaning{state::SendIoError, "a send failed (I/O error); sends stop"},
};

// Send reports do not pass backend numbers on, so a code other than 0 reads as "unknown code".
constexpr std::array kSend{
    CodeMeaning{0, "queued for sending"},
};

// Negative codes are not shared between tables: -3 is a missing scene here but a missing player in
// kAccount.
constexpr std::array kScene{
    CodeMeaning{0, "entered"},
    CodeMeaning{-1, "the request or its reply failed"},
    CodeMeaning{-3, "the reply held no scene"},
    CodeMeaning{10001, "already entered (or entering) on this connection"},
    CodeMeaning{99999, "the messaging server refused the scene's channel"},
};

// 253 and 254 are positive like the backend's error numbers. kWebApi has no such rows, and if it
// gained them these would still win, because the kind's own table is searched first.
constexpr std::array kItem{
    CodeMeaning{0, "done"},
    CodeMeaning{-1, "the request or its reply failed"},
    CodeMeaning{253, "the reply held no item"},
    CodeMeaning{254, "the reply's item lacked its id or its OK"},
};

constexpr std::array kAccount{
    CodeMeaning{0, "done"},
    CodeMeaning{-1, "the request or its reply failed"},
    CodeMeaning{-2, "the reply did not confirm the account"},
    CodeMeaning{-3, "the reply held no player"},
};

// The failed request is -2 here, while in kScene, kItem and kAccount it is -1, so rows cannot be
// copied between these tables unchanged.
constexpr std::array kLocate{
    CodeMeaning{0, "located"},
    CodeMeaning{-1, "the reply named no server and no error"},
    CodeMeaning{-2, "the request or its reply failed"},
};

// The -1 row is the one refusal() in json_lines.cpp relies on for its "meaning".
constexpr std::array kCloudctl{
    CodeMeaning{0, "done"},
    CodeMeaning{-1, "refused by cloudctl (see error)"},
};

// The error numbers of cloudd's web API (backend/README.md, "Error numbers").
constexpr std::array kWebApi{
    CodeMeaning{1, "unknown path"},
    CodeMeaning{2, "use pump mode (never sent by cloudd)"},
    CodeMeaning{3, "a path this backend does not serve"},
    CodeMeaning{4, "malformed request"},
    CodeMeaning{5, "a required key is missing or malformed"},
    CodeMeaning{6, "internal error of the server (nothing was changed)"},
    CodeMeaning{10, "unknown game"},
    CodeMeaning{11, "wrong game code"},
    CodeMeaning{12, "invalid session"},
    CodeMeaning{13, "wrong server number"},
    CodeMeaning{14, "the access key is not the session's"},
    CodeMeaning{15, "check value missing or not matching"},
    CodeMeaning{20, "unknown item class"},
    CodeMeaning{21, "no such item instance of this player"},
    CodeMeaning{22, "attribute name or value not storable"},
    CodeMeaning{23, "names and values do not pair up"},
    CodeMeaning{24, "names another player"},
    CodeMeaning{25, "the item class is read-only"},
    CodeMeaning{30, "the scene is locked"},
    CodeMeaning{31, "not the scene's channel"},
    CodeMeaning{40, "no player with that user id"},
    CodeMeaning{4002, "user id already taken"},
    CodeMeaning{4003, "user id too short (under 4 characters)"},
    CodeMeaning{4004, "user id too long (over 32 characters)"},
    CodeMeaning{4005, "user id has characters other than a-z, 0-9, _ . -"},
    CodeMeaning{4007, "password too short (under 6 characters)"},
    CodeMeaning{4008, "password too long (over 32 characters)"},
    CodeMeaning{4009, "password has characters outside printable ASCII"},
    CodeMeaning{4010, "not a quick account"},
    CodeMeaning{5001, "e-mail address malformed"},
    CodeMeaning{5002, "e-mail address already in use"},
};

// A linear search that returns the first match, so a code listed twice would show only its earlier
// row. The result points into the table passed in and is null when no row matches.
const CodeMeaning* find(std::span<const CodeMeaning> table, std::int32_t code) {
    for (const CodeMeaning& row : table) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

// Tells which kinds may fall back on the backend's error numbers once their own table has no row.
// Login is left out because meaningOf handles its positive codes earlier with wording of their
// own; state, send and cloudctl codes end as "unknown code".
bool passesErrorNumbersOn(CodeKind kind) {
    switch (kind) {
        case CodeKind::scene:
        case CodeKind::item:
        case CodeKind::account:
        case CodeKind::locate:
            return true;
        case CodeKind::webApi:
            return true;
        default:
            return false;
    }
}

}  // namespace

// A new CodeKind needs a case here and in kindName. There is no default case, so that a compiler
// that warns about unhandled enumerators can point at the gap.
std::span<const CodeMeaning> codeTable(CodeKind kind) {
    switch (kind) {
        case CodeKind::login:
            return kLogin;
        case CodeKind::state:
            return kState;
        case CodeKind::send:
            return kSend;
        case CodeKind::scene:
            return kScene;
        case CodeKind::item:
            return kItem;
        case CodeKind::account:
            return kAccount;
        case CodeKind::locate:
            return kLocate;
        case CodeKind::cloudctl:
            return kCloudctl;
        case CodeKind::webApi:
            return kWebApi;
    }
    // Reached only by a value without a case above; the empty span makes find return null, so
    // meaningOf goes on to its fallbacks.
    return {};
}

// Tries the kind's own row, then the login wording, then the backend's numbers. For a scene
// report, 10001 is found in kScene, 30 is not and becomes "the scene is locked" from kWebApi, and
// 7 is in neither and becomes "the backend's error number 7".
std::string meaningOf(CodeKind kind, std::int32_t code) {
    if (const CodeMeaning* row = find(codeTable(kind), code)) {
        return std::string(row->meaning);
    }
    // Looked up before the kind is known to pass such numbers on; the branches below decide
    // whether the row may be used.
    const CodeMeaning* errorNumber = find(kWebApi, code);
    // Login code 113 never gets here, as kLogin has a row for it. A login code of zero or below
    // without a row skips this branch and ends as "unknown code".
    if (kind == CodeKind::login && code > 0) {
        // Another positive code is the locator's error number or the absolute value of a
        // denial code of the server.
        if (errorNumber != nullptr) {
            return "the locator's error: " + std::string(errorNumber->meaning);
        }
        // The sign is turned back to show the server's own number: a code of 150 without a row
        // prints as -150. The code is above zero here, so negating it cannot overflow.
        return "the server denied the login (code " + std::to_string(-code) + ")";
    }
    if (passesErrorNumbersOn(kind)) {
        return errorNumber != nullptr ? std::string(errorNumber->meaning)
                                      : "the backend's error number " + std::to_string(code);
    }
    return "unknown code";
}

// These strings must match the documentation's markers exactly; note the hyphen in "web-api",
// which the enumerator lacks.
std::string_view kindName(CodeKind kind) {
    switch (kind) {
        case CodeKind::login:
            return "login";
        case CodeKind::state:
            return "state";
        case CodeKind::send:
            return "send";
        case CodeKind::scene:
            return "scene";
        case CodeKind::item:
            return "item";
        case CodeKind::account:
            return "account";
        case CodeKind::locate:
            return "locate";
        case CodeKind::cloudctl:
            return "cloudctl";
        case CodeKind::webApi:
            return "web-api";
    }
    return "";
}

}  // namespace cloudctl
