/*
 * Decides from the answer to a read whether the instance is found, must be made or has failed;
 * createdThisLoad_, set before a creation, keeps a second empty read from creating again.
 */
#include "game/cloud/account_instance.h"

#include <utility>

#include "platform/log/log.h"
#include "platform/value/value.h"

namespace game {

AccountInstance::Read AccountInstance::onRead(std::int32_t code, const platform::Value& data,
                                              const platform::Value*& record) {
    // Taken and cleared at once, so the mark covers just the read after a creation, however that
    // read ends.
    const bool created = std::exchange(createdThisLoad_, false);
    if (code != 0) {
        platform::log::warning("取得資料失敗，錯誤代碼::{}", code);
        return Read::failed;
    }
    const platform::List* records = data.tryList();
    if (records == nullptr || records->empty()) {
        if (created) {
            platform::log::warning("{}: still none after creating it", what_);
            return Read::failed;
        }
        return Read::create;
    }
    record = &records->front();
    return Read::found;
}

bool AccountInstance::onCreated(std::int32_t code) {
    if (code != 0) {
        createdThisLoad_ = false;
        platform::log::warning("實例化失敗，錯誤代碼:{}", code);
        return false;
    }
    return true;
}

}  // namespace game
