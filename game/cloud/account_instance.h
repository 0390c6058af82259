#pragma once
// One item instance each account owns (the player record, the prize inventory, the
// store-key instance), read after login and created on first use: a read that finds no
// instance asks for one to be made, then the read runs again; if that read still finds
// none, the load fails instead of creating again. Game thread.

#include <cstdint>
#include <string>

namespace platform {
class Value;
}

namespace game {

class AccountInstance {
  public:
    // `what` names the instance in the log ("player record").
    explicit AccountInstance(std::string what) : what_(std::move(what)) {}

    enum class Read {
        failed,  // the load ends without the instance (logged)
        create,  // none yet: make one, then read again
        found,   // `record` is the first record of the list
    };
    // The result of a read: the web call's code and its list of instance records.
    Read onRead(std::int32_t code, const platform::Value& data, const platform::Value*& record);
    // Just before the creation call.
    void creating() { createdThisLoad_ = true; }
    // The creation's result; false (logged) when it failed.
    bool onCreated(std::int32_t code);

  private:
    std::string what_;
    bool createdThisLoad_ = false;
};

}  // namespace game
