#include "x10/line_driver.h"

#include "env/env.h"
#include "x10/serial_link.h"

namespace {

// Where the awaitables tell what the exchange resumed now waits for.
LineWait* active_wait = nullptr;

LineWait& active() {
    // An awaitable outside any driver is a programming error: nothing would
    // ever resume it.
    if (active_wait == nullptr) std::terminate();
    return *active_wait;
}

void arm(LineWait::Kind kind, std::uint32_t within_ms, std::coroutine_handle<> waiter) {
    LineWait& wait = active();
    wait.kind = kind;
    wait.within_ms = within_ms;
    wait.deadline = env().now_ms() + within_ms;
    wait.waiter = waiter;
    wait.byte.reset();
}

void resume(LineWait& wait) {
    const std::coroutine_handle<> waiter = wait.waiter;
    wait.kind = LineWait::Kind::none;
    wait.waiter = {};
    ActiveLineWait active_now(wait);
    waiter.resume();
}

// Serves `wait` if it can be served now. False when it must wait on.
bool serve_now(LineWait& wait) {
    if (wait.kind == LineWait::Kind::byte) {
        if (!port_lost() && porthasdata() > 0) {
            // Something is waiting: the read takes it without waiting.
            wait.byte = read_byte();
        } else if (port_lost() || env().now_ms() >= wait.deadline) {
            // The count may just have found the device gone.
            wait.byte.reset();
        } else {
            return false;
        }
    } else if (wait.kind == LineWait::Kind::pause) {
        if (env().now_ms() < wait.deadline) return false;
    } else {
        return false;
    }
    resume(wait);
    return true;
}

}  // namespace

ActiveLineWait::ActiveLineWait(LineWait& wait) : outer_(active_wait) { active_wait = &wait; }

ActiveLineWait::~ActiveLineWait() { active_wait = outer_; }

void LineByte::await_suspend(std::coroutine_handle<> waiter) {
    arm(LineWait::Kind::byte, within_ms, waiter);
}

std::optional<std::uint8_t> LineByte::await_resume() const { return active().byte; }

void LinePause::await_suspend(std::coroutine_handle<> waiter) {
    arm(LineWait::Kind::pause, ms, waiter);
}

void serve_wait_blocking(LineWait& wait) {
    if (wait.kind == LineWait::Kind::byte) {
        // Each read waits up to a second: one for every second of the wait,
        // as the exchange was written against.
        const std::uint32_t reads = wait.within_ms <= 1000 ? 1 : (wait.within_ms + 999) / 1000;
        wait.byte.reset();
        for (std::uint32_t read = 0; read < reads && !wait.byte && !port_lost(); ++read)
            wait.byte = read_byte();
    } else if (wait.kind == LineWait::Kind::pause) {
        env().sleep(wait.within_ms);
    } else {
        std::terminate();
    }
    resume(wait);
}

void LineDriver::start(LineTask<> exchange) {
    exchange_.emplace(std::move(exchange));
    {
        ActiveLineWait active_now(wait_);
        exchange_->start();
    }
    end_if_done();
}

void LineDriver::advance() {
    while (busy() && serve_now(wait_)) end_if_done();
}

void LineDriver::read_now() {
    if (!wants_byte()) return;
    wait_.byte = read_byte();
    resume(wait_);
    end_if_done();
    advance();
}

void LineDriver::finish() {
    while (busy()) {
        serve_wait_blocking(wait_);
        end_if_done();
    }
}

void LineDriver::end_if_done() {
    if (exchange_ && exchange_->done()) {
        exchange_.reset();
        wait_ = LineWait{};
    }
}
