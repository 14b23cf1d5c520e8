#include "x10emu/interface.h"

#include <algorithm>

#include "cable.h"
#include "device.h"
#include "event_upload.h"

namespace x10emu {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

class Interface::Impl final : Cable::DeviceEnd {
  public:
    explicit Impl(Settings settings)
        : settings_(std::move(settings)),
          device_({settings_.ready_delay, settings_.interval, settings_.exchange_timeout},
                  Clock::now()),
          cable_({.bits_per_second = 4800,
                  .access = settings_.port_access,
                  .link_path = settings_.link_path,
                  .byte_time = settings_.byte_time,
                  .noise_seed = settings_.noise_seed,
                  .keep_records = settings_.keep_records}) {
        cable_.start(*this);
    }

    ~Impl() { cable_.stop(); }

    // Changes the device under the lock and has the serving thread look at
    // it again.
    template <typename Change>
    void change_device(Change change) {
        cable_.change([&] { change(device_, Clock::now()); });
    }

    const Settings settings_;
    // Guarded by the cable's lock.
    Device device_;
    std::vector<std::string> reports_;
    // The report lines of the last round for on_report; touched by the serving
    // thread only.
    std::vector<std::string> unannounced_;
    Cable cable_;

  private:
    std::optional<Clock::time_point> next_deadline() const override {
        return device_.next_deadline();
    }

    void serve(const Cable::Bytes& received, Clock::time_point now) override {
        Device::Bytes out;
        for (const std::uint8_t byte : received) device_.receive(byte, now, out);
        device_.tick(now, out);
        // Answers are queued under the same lock that recorded the question,
        // so whatever anyone writes after seeing the record comes after them.
        cable_.send_locked(out, now);
        unannounced_ = device_.take_reports();
        reports_.insert(reports_.end(), unannounced_.begin(), unannounced_.end());
    }

    void after_serving() override {
        if (settings_.on_report) {
            for (const auto& line : unannounced_) settings_.on_report(line);
        }
    }
};

Interface::Interface(Settings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

// Defined here, where Impl is complete, as unique_ptr needs to delete it.
Interface::~Interface() = default;

std::string Interface::port_path() const { return impl_->cable_.port_path(); }

void Interface::unplug() { impl_->cable_.unplug(); }

std::string Interface::replug() { return impl_->cable_.replug(); }

bool Interface::plugged() const { return impl_->cable_.plugged(); }

void Interface::inject_event(const LineEvent& event, Repeat polls) {
    // Built before the lock is taken: a bad event throws here, with the device unchanged.
    auto uploads = event_uploads(event);
    impl_->change_device([&](Device& device, Clock::time_point now) {
        device.see_event(event);
        for (auto& upload : uploads) device.queue_upload(std::move(upload), polls, now);
    });
}

void Interface::inject_event(char house, const std::vector<int>& units, Function function,
                             Repeat polls) {
    inject_event(LineEvent{.house = house, .units = units, .function = function}, polls);
}

void Interface::inject_upload(std::vector<std::uint8_t> upload, Repeat polls) {
    impl_->change_device([&](Device& device, Clock::time_point now) {
        device.queue_upload(std::move(upload), polls, now);
    });
}

void Interface::power_fail(Repeat requests) {
    impl_->change_device(
        [&](Device& device, Clock::time_point now) { device.start_power_fail(requests, now); });
}

void Interface::cold_start(Repeat requests) {
    impl_->change_device([&](Device& device, Clock::time_point now) {
        device.lose_memory();
        device.start_power_fail(requests, now);
    });
}

void Interface::set_battery_timer(std::uint16_t minutes) {
    impl_->change_device(
        [&](Device& device, Clock::time_point) { device.set_battery_timer(minutes); });
}

void Interface::report_macro(std::uint8_t high, std::uint8_t low) {
    impl_->change_device(
        [&](Device& device, Clock::time_point) { device.report_macro(high, low); });
}

void Interface::send_raw(const std::vector<std::uint8_t>& bytes) { impl_->cable_.send_now(bytes); }

std::vector<std::uint8_t> Interface::send_noise(std::size_t count) {
    return impl_->cable_.send_noise(count);
}

void Interface::fail_checksums(int count) {
    impl_->change_device([&](Device& device, Clock::time_point) { device.fail_checksums(count); });
}

void Interface::fail_checksums_for(Phase phase, int count) {
    impl_->change_device(
        [&](Device& device, Clock::time_point) { device.fail_checksums(count, phase); });
}

void Interface::withhold_ready(int count) {
    impl_->change_device([&](Device& device, Clock::time_point) { device.withhold_ready(count); });
}

void Interface::withhold_ready_for(Phase phase, int count) {
    impl_->change_device(
        [&](Device& device, Clock::time_point) { device.withhold_ready(count, phase); });
}

void Interface::withhold_uploads(int count) {
    impl_->change_device(
        [&](Device& device, Clock::time_point) { device.withhold_uploads(count); });
}

void Interface::set_silent(bool silent) {
    impl_->change_device([&](Device& device, Clock::time_point) { device.set_silent(silent); });
}

std::vector<std::uint8_t> Interface::received() const { return impl_->cable_.received(); }

std::vector<TimedByte> Interface::received_timed() const { return impl_->cable_.received_timed(); }

std::vector<TimedByte> Interface::sent_timed() const { return impl_->cable_.sent_timed(); }

void Interface::clear_records() { impl_->cable_.clear_records(); }

std::optional<bool> Interface::unit_on(char house, int unit) const {
    return impl_->cable_.locked([&] { return impl_->device_.power_line().unit_on(house, unit); });
}

std::vector<std::string> Interface::units_on() const {
    return impl_->cable_.locked([&] { return impl_->device_.power_line().units_on(); });
}

std::vector<std::string> Interface::reports() const {
    return impl_->cable_.locked([&] { return impl_->reports_; });
}

void Interface::clear_reports() {
    impl_->cable_.locked([&] { impl_->reports_.clear(); });
}

bool Interface::uploads_pending() const {
    return impl_->cable_.locked([&] { return impl_->device_.uploads_pending(); });
}

bool Interface::power_fail_pending() const {
    return impl_->cable_.locked([&] { return impl_->device_.power_fail_pending(); });
}

bool Interface::ring_enabled() const {
    return impl_->cable_.locked([&] { return impl_->device_.ring_enabled(); });
}

std::vector<EepromBlock> Interface::eeprom_downloads() const {
    return impl_->cable_.locked([&] { return impl_->device_.eeprom_downloads(); });
}

bool Interface::wait_for(const std::function<bool(const std::vector<std::uint8_t>&)>& done,
                         std::chrono::milliseconds timeout) const {
    return impl_->cable_.wait_for_received(done, timeout);
}

bool Interface::wait_for_report(const std::string& line, std::chrono::milliseconds timeout) const {
    return impl_->cable_.wait(timeout, [&] {
        return std::find(impl_->reports_.begin(), impl_->reports_.end(), line) !=
               impl_->reports_.end();
    });
}

bool Interface::wait_for_uploads_collected(std::chrono::milliseconds timeout) const {
    return impl_->cable_.wait(timeout, [&] { return !impl_->device_.uploads_pending(); });
}

bool Interface::wait_for_power_fail_answered(std::chrono::milliseconds timeout) const {
    return impl_->cable_.wait(timeout, [&] { return !impl_->device_.power_fail_pending(); });
}

}  // namespace x10emu
