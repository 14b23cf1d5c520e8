/*
 * Passes the serial and clock calls straight to the platform layer and keeps the one pointer that
 * picks the environment in use. env() looks at it on each call, so use_env() takes effect from the
 * next one. DosSleep() goes through env() too.
 */
#include "env/env.h"

namespace {

class SystemEnv final : public Env {
  public:
    OsCode open_port(const std::string& name, PortHandle& handle) override {
        return DosOpen(name, handle);
    }
    OsCode set_line_control(PortHandle handle) override { return DosSetLineControl(handle); }
    OsCode set_bit_rate(PortHandle handle, unsigned bits_per_second) override {
        return DosSetBitRate(handle, bits_per_second);
    }
    OsCode close_port(PortHandle handle) override { return DosClose(handle); }
    OsCode read_byte(PortHandle handle, std::uint8_t& byte, std::uint32_t& count) override {
        return DosRead(handle, byte, count);
    }
    OsCode write_byte(PortHandle handle, std::uint8_t byte) override {
        return DosWrite(handle, byte);
    }
    OsCode receive_queue(PortHandle handle, int& waiting) override {
        return DosQueryReceiveQueue(handle, waiting);
    }
    void sleep(std::uint32_t milliseconds) override { os_sleep(milliseconds); }
    std::uint64_t now_ms() override { return monotonic_ms(); }
};

// Not owned, so a replacement must outlive every later env() call. Null means the system's.
Env* current = nullptr;

}  // namespace

Env& system_env() {
    // Built on the first call, so it does not depend on the order of static initialisers.
    static SystemEnv instance;
    return instance;
}

Env& env() { return current != nullptr ? *current : system_env(); }

void use_env(Env& replacement) { current = &replacement; }

OsCode DosSleep(std::uint32_t milliseconds) {
    env().sleep(milliseconds);
    return 0;
}
