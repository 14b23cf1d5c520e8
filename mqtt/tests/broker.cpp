/*
 * Runs a real mosquitto process for a test. The constructor creates the folder, picks a free
 * loopback port, writes mosquitto.conf and calls start(), which launches the program and polls the
 * port until a connection succeeds or the process ends. stop() ends the process and drops it, but
 * the folder, port and configuration stay, so a later start() comes back at the same address. The
 * destructor goes through stop() as well.
 */
#include "broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "support/test_support.h"

namespace mqtt_testing {

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port the system has just handed out as free.
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose an unused port; getsockname then reads its choice back into
    // address.
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("no free port");
    // The socket must be closed here, or mosquitto could not bind the same port.
    close(fd);
    return ntohs(address.sin_port);
}

bool accepts_connections(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

}  // namespace

std::string installed_program(const std::string& name) {
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    std::istringstream folders(path + ":/usr/sbin:/usr/local/sbin:/usr/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        // An empty entry, as in "a::b", is skipped; joined with the name it would mean a program
        // in the current directory.
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return "";
}

Broker::Broker(const std::filesystem::path& folder, const std::string& settings) : folder_(folder) {
    std::filesystem::create_directories(folder_);
    port_ = free_port();
    testing_support::write_file(folder_ / "mosquitto.conf",
                                "listener " + std::to_string(port_) +
                                    " 127.0.0.1\npersistence false\nlog_dest stdout\nset_tcp_nodelay true\n" +
                                    // Started as root it would become the user mosquitto,
                                    // who cannot read the test's private folder.
                                    (geteuid() == 0 ? "user root\n" : "") + settings);
    start();
}

Broker::~Broker() { stop(); }

void Broker::start() {
    // Its start-up warnings (running as root) stay out of the test's output.
    testing_support::DaemonLimits quiet;
    quiet.own_stderr = true;
    process_ = std::make_unique<testing_support::DaemonProcess>(
        installed_program("mosquitto"), folder_,
        std::vector<std::string>{"-c", (folder_ / "mosquitto.conf").string()}, quiet);
    // The process ending also stops the wait, so a broker that refuses its configuration fails
    // without using up the time-out. Either condition may have ended the wait, so running() is
    // asked once more.
    if (!testing_support::wait_until(
            [&] { return accepts_connections(port_) || !process_->running(); }) ||
        !process_->running())
        throw std::runtime_error("the broker does not listen on port " + std::to_string(port_) +
                                 ": " + process_->standard_output());
}

void Broker::stop() {
    // No process means already stopped, so the destructor may follow an explicit stop().
    if (!process_) return;
    if (process_->running()) kill(process_->pid(), SIGTERM);
    process_->wait_exit();
    process_.reset();
}

}  // namespace mqtt_testing
