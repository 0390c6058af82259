#include "sdk/core/thread_model.h"

namespace cloud {

_ThreadModel_& _ThreadModel_::instance() {
    static _ThreadModel_* const model = new _ThreadModel_();  // never destroyed, by design
    return *model;
}

}  // namespace cloud
