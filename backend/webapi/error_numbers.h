#pragma once
// The numbers the web API puts into `err no`. The table with their meanings is in
// backend/README.md; keep the two in step. 2 is never sent: from the locator it tells
// the client to switch its transport.

namespace cloudd::webapi {

enum class ErrorNumber : int {
    unknownPath = 1,
    notProvided = 3,       // a path of the endpoint table this backend does not serve
    malformedRequest = 4,  // bad percent escape, bad UTF-8, duplicate key, body too big
    badParameter = 5,      // a required key is missing or its value has the wrong form
    internalError = 6,     // the store failed; nothing was changed
    unknownGame = 10,
    wrongGameCode = 11,
    invalidSession = 12,  // unknown or ended session, or one of another game
    wrongServer = 13,     // srv is not the number of this server or of the session
    accessKeyMismatch = 14,
    checkValueMismatch = 15,
    unknownItemClass = 20,
    instanceNotFound = 21,  // no such instance of this player (another player's included)
    invalidAttribute = 22,  // empty or too long name, too long value, control characters
    attributeCountMismatch = 23,
    otherPlayer = 24,    // poid or userid names someone else
    readOnlyClass = 25,  // a write or delete of an instance of a class only the backend fills
    sceneLocked = 30,
    wrongSceneChannel = 31,
    unknownPlayer = 40,
    userIdTaken = 4002,
    userIdTooShort = 4003,
    userIdTooLong = 4004,
    userIdIllegalCharacters = 4005,
    passwordTooShort = 4007,
    passwordTooLong = 4008,
    passwordIllegalCharacters = 4009,
    notQuickAccount = 4010,
    emailInvalid = 5001,
    emailTaken = 5002,
};

constexpr int number(ErrorNumber e) {
    return static_cast<int>(e);
}

}  // namespace cloudd::webapi
