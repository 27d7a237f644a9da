#pragma once
// A many-senders, one-receiver channel. The receiver polls without waiting
// (the interface thread does so once per frame); a send to a receiver that
// is gone returns false and drops the value on the sending thread. A value
// sent, the last sender gone and a value taken each wake the window's loop
// (base/repaint.hpp), so a job's result is drawn without waiting for input.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/repaint.hpp"

namespace quill {

namespace detail {
template <class T>
struct ChannelState {
    std::mutex lock;
    std::condition_variable senders_gone;
    std::deque<T> queue;
    bool receiver_alive = true;
    int senders = 0;
};
}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
public:
    Sender() = default;
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { detach(); }

    // Queues a value. Returns false (and drops the value here) when the
    // receiver has been dropped.
    bool send(T value) const {
        if (!state_) return false;
        std::unique_lock guard(state_->lock);
        if (!state_->receiver_alive) {
            guard.unlock();
            // `value` is destroyed on this thread, after the lock is released.
            return false;
        }
        state_->queue.push_back(std::move(value));
        guard.unlock();
        wake_interface();
        return true;
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { attach(); }
    void attach() {
        if (!state_) return;
        std::lock_guard guard(state_->lock);
        ++state_->senders;
    }
    void detach() {
        if (!state_) return;
        bool last = false;
        {
            std::lock_guard guard(state_->lock);
            if (--state_->senders == 0) {
                state_->senders_gone.notify_all();
                last = state_->receiver_alive;
            }
        }
        if (last) wake_interface();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // The next value, if one is waiting. Never blocks.
    std::optional<T> try_recv() {
        if (!state_) return std::nullopt;
        std::optional<T> value;
        {
            std::lock_guard guard(state_->lock);
            if (state_->queue.empty()) return std::nullopt;
            value.emplace(std::move(state_->queue.front()));
            state_->queue.pop_front();
        }
        wake_interface();
        return value;
    }

    // True when every sender is gone and nothing is left to receive.
    bool disconnected() const {
        if (!state_) return true;
        std::lock_guard guard(state_->lock);
        return state_->senders == 0 && state_->queue.empty();
    }

    // Waits until every sender is gone (the workers holding them have
    // ended), at most `limit`; whether they are. What they sent stays.
    bool wait_senders_gone(std::chrono::milliseconds limit) const {
        if (!state_) return true;
        std::unique_lock guard(state_->lock);
        return state_->senders_gone.wait_for(guard, limit, [&] { return state_->senders == 0; });
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    void close() {
        if (!state_) return;
        std::deque<T> leftovers;
        {
            std::lock_guard guard(state_->lock);
            state_->receiver_alive = false;
            leftovers.swap(state_->queue);
        }
        state_.reset();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace quill
