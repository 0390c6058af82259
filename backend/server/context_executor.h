#pragma once
// The executor of an accepted connection's socket: an io_context's executor that runs
// each handler with the connection's ConnectionContext current (ConnectionScope), and
// that holds the context, so the connection keeps its place under the caps until the
// last of its sockets, timers and pending handlers is gone, whichever component (the
// HTTP session or the messaging hub) owns them by then. Every property query and
// requirement goes to the wrapped executor.
//
// Threads: like the wrapped executor; the context is shared, read-only.

#include <boost/asio/execution.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>
#include <memory>
#include <type_traits>
#include <utility>

#include "backend/server/connection_context.h"

namespace cloudd::server {

template <class Inner>
class ContextExecutor {
  public:
    ContextExecutor(Inner inner, std::shared_ptr<const ConnectionContext> context) noexcept
        : inner_(std::move(inner)), context_(std::move(context)) {}

    template <class Function>
    void execute(Function&& function) const {
        inner_.execute([context = context_, function = std::forward<Function>(function)]() mutable {
            ConnectionScope scope(context.get());
            std::move(function)();
        });
    }

    template <class Property>
    requires boost::asio::can_query<const Inner&, const Property&>::value decltype(auto) query(
        const Property& property) const noexcept {
        return boost::asio::query(inner_, property);
    }

    template <class Property>
    requires boost::asio::can_require<const Inner&, const Property&>::value auto require(
        const Property& property) const {
        using Required = std::decay_t<decltype(boost::asio::require(inner_, property))>;
        return ContextExecutor<Required>(boost::asio::require(inner_, property), context_);
    }

    friend bool operator==(const ContextExecutor& a, const ContextExecutor& b) noexcept {
        return a.inner_ == b.inner_ && a.context_ == b.context_;
    }
    friend bool operator!=(const ContextExecutor& a, const ContextExecutor& b) noexcept {
        return !(a == b);
    }

  private:
    Inner inner_;
    std::shared_ptr<const ConnectionContext> context_;
};

}  // namespace cloudd::server
