#pragma once
// A strand that a thread outside the io_context can enter: every handler runs holding
// one mutex (the gate), and any thread that takes the gate may start steps on the
// objects that use this executor. A sender can so put its message on the wire itself,
// instead of waking the I/O thread to do it. Internal.
//
// Nothing that calls out of the connection runs while the gate is held; the steps
// under it take only the connection's own queue lock (after it) and Asio's.

#include <atomic>
#include <boost/asio/execution.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace platform::net::websocket::detail {

class SerialGate {
  public:
    bool heldByThisThread() const noexcept {
        return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

    // Holds the gate for its lifetime; a thread that already holds it passes through.
    class Entry {
      public:
        explicit Entry(SerialGate& gate) : gate_(gate.heldByThisThread() ? nullptr : &gate) {
            if (gate_ != nullptr) {
                gate_->mutex_.lock();
                gate_->owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
            }
        }
        ~Entry() {
            if (gate_ != nullptr) {
                gate_->owner_.store(std::thread::id(), std::memory_order_relaxed);
                gate_->mutex_.unlock();
            }
        }
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

      private:
        SerialGate* gate_;
    };

  private:
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_;
};

class SerialExecutor {
  public:
    SerialExecutor(boost::asio::io_context& io, SerialGate& gate) : io_(&io), gate_(&gate) {}

    boost::asio::io_context& query(boost::asio::execution::context_t) const noexcept {
        return *io_;
    }
    boost::asio::execution::blocking_t query(boost::asio::execution::blocking_t) const noexcept {
        return mayRunInline_
                   ? boost::asio::execution::blocking_t(boost::asio::execution::blocking.possibly)
                   : boost::asio::execution::blocking_t(boost::asio::execution::blocking.never);
    }
    SerialExecutor require(boost::asio::execution::blocking_t::never_t) const noexcept {
        SerialExecutor copy = *this;
        copy.mayRunInline_ = false;
        return copy;
    }
    SerialExecutor require(boost::asio::execution::blocking_t::possibly_t) const noexcept {
        SerialExecutor copy = *this;
        copy.mayRunInline_ = true;
        return copy;
    }

    // At once when blocking is allowed and this thread holds the gate or runs the
    // io_context (it then takes the gate, waiting at most for a sender's step);
    // otherwise queued on the io_context, to run there holding the gate.
    template <class Function>
    void execute(Function&& function) const {
        if (mayRunInline_ &&
            (gate_->heldByThisThread() || io_->get_executor().running_in_this_thread())) {
            SerialGate::Entry entry(*gate_);
            std::forward<Function>(function)();
            return;
        }
        boost::asio::post(*io_, [gate = gate_, step = std::decay_t<Function>(
                                                   std::forward<Function>(function))]() mutable {
            SerialGate::Entry entry(*gate);
            std::move(step)();
        });
    }

    friend bool operator==(const SerialExecutor& a, const SerialExecutor& b) noexcept {
        return a.io_ == b.io_ && a.gate_ == b.gate_ && a.mayRunInline_ == b.mayRunInline_;
    }
    friend bool operator!=(const SerialExecutor& a, const SerialExecutor& b) noexcept {
        return !(a == b);
    }

  private:
    boost::asio::io_context* io_;
    SerialGate* gate_;
    bool mayRunInline_ = true;
};

}  // namespace platform::net::websocket::detail
