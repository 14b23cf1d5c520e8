// An exchange with the interface written step after step, as the protocol
// reads, that never holds the daemon's one thread: a coroutine that awaits
// the next byte from the line (or its time-out) and pauses. Whoever drives it
// (line_driver.h) decides how those waits are served: from the daemon's loop,
// which waits on everything else meanwhile, or by blocking on the line, for
// start-up, a stop and the transcripts.
#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

namespace line_task_detail {

struct PromiseBase {
    // The exchange that awaits this one; none for the outermost.
    std::coroutine_handle<> continuation;

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct ResumeAwaiting {
        bool await_ready() noexcept { return false; }
        template <typename Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> done) noexcept {
            const std::coroutine_handle<> next = done.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    ResumeAwaiting final_suspend() noexcept { return {}; }

    // The daemon's code throws nothing; an exchange that did would leave the
    // line out of step.
    void unhandled_exception() noexcept { std::terminate(); }
};

template <typename T>
struct Promise : PromiseBase {
    std::optional<T> value;
    void return_value(T result) { value.emplace(std::move(result)); }
    T take() { return std::move(*value); }
};

template <>
struct Promise<void> : PromiseBase {
    void return_void() noexcept {}
    void take() noexcept {}
};

}  // namespace line_task_detail

// An exchange that yields a T. It starts when it is awaited (by another
// exchange, which then goes on once it has ended) or when a driver starts
// it. Owns its frame; move-only.
template <typename T = void>
class [[nodiscard]] LineTask {
  public:
    struct promise_type : line_task_detail::Promise<T> {
        LineTask get_return_object() {
            return LineTask(std::coroutine_handle<promise_type>::from_promise(*this));
        }
    };
    using Handle = std::coroutine_handle<promise_type>;

    LineTask(LineTask&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    LineTask& operator=(LineTask&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    LineTask(const LineTask&) = delete;
    LineTask& operator=(const LineTask&) = delete;
    ~LineTask() {
        if (handle_) handle_.destroy();
    }

    // Awaited by another exchange: runs in its place until it ends.
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        handle_.promise().continuation = awaiting;
        return handle_;
    }
    T await_resume() { return handle_.promise().take(); }

    // For a driver: whether it has ended, its first start, and its result.
    bool done() const { return !handle_ || handle_.done(); }
    void start() { handle_.resume(); }
    T result() { return handle_.promise().take(); }

  private:
    explicit LineTask(Handle handle) : handle_(handle) {}
    Handle handle_;
};
