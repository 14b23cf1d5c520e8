/*
 * Checks the listening sockets, UNIX and TCP, with real clients and rival listeners inside the
 * test process. The UNIX tests follow a path from listen_unix to close_unix_listener: a lock file
 * beside the socket decides who owns it, a stale socket is replaced, and other files are left
 * alone. The TCP tests cover which address specs are accepted, which addresses they open and how
 * the rest are refused. Sockets do not block, so kNothingWaiting is an ordinary answer and the
 * helpers poll.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets.h"
#include "support/socket_client.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::SocketClient;
using testing_support::TempDir;

// The two flags are kept apart by the system: F_GETFD reads those of the descriptor, F_GETFL those
// of the open file. Asking for O_NONBLOCK through the first would tell nothing.
bool closed_on_exec_and_non_blocking(int fd) {
    return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0 && (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0;
}

// Accepts the one connection that has been made to `listener`.
SocketHandle accept_one(SocketHandle listener) {
    SocketHandle client = kNoSocket;
    for (int tries = 0; tries < 1000; ++tries) {
        // The listener does not block, so this asks again every millisecond, up to 1000 times.
        // Success and a real error both end the loop; after about a second of nothing the caller
        // gets kNoSocket.
        if (accept_client(listener, client) != kNothingWaiting) break;
        usleep(1000);
    }
    return client;
}

// A UNIX stream socket bound to `path` by another program, not listened on
// yet.
int bound_socket(const std::string& path) {
    // Uses the plain system calls instead of listen_unix, so that no lock is taken. The path must
    // fit in sun_path together with its final zero, which size() + 1 copies along. The caller
    // closes the descriptor.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
}

std::string read_all_available(SocketHandle socket) {
    std::string text;
    char buffer[256];
    std::size_t got = 0;
    // Ends in two ways: a result other than 0, such as kNothingWaiting, or 0 with nothing read,
    // which means the peer has closed. Either way the text gathered so far is returned, so a
    // caller may have to ask again for bytes still on their way.
    while (read_socket(socket, buffer, sizeof buffer, got) == 0 && got > 0)
        text.append(buffer, got);
    return text;
}

TEST(UnixListener, ListensWithMode0660AndMovesBytesBothWays) {
    TempDir dir;
    const std::string path = dir / "ombrelay.sock";
    UnixListener listener;
    ASSERT_EQ(listen_unix(path, listener), 0u);
    EXPECT_TRUE(closed_on_exec_and_non_blocking(listener.fd));
    struct stat info {};
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0660u);
    EXPECT_EQ(info.st_gid, getegid());

    SocketHandle none = kNoSocket;
    EXPECT_EQ(accept_client(listener.fd, none), kNothingWaiting);

    SocketClient client = SocketClient::to_path(path);
    ASSERT_TRUE(client.connected());
    const SocketHandle server_side = accept_one(listener.fd);
    ASSERT_NE(server_side, kNoSocket);
    EXPECT_TRUE(closed_on_exec_and_non_blocking(server_side));

    char buffer[16];
    // Starts at 99 so that the 0 expected below has to be written by read_socket, even when
    // nothing is waiting.
    std::size_t got = 99;
    EXPECT_EQ(read_socket(server_side, buffer, sizeof buffer, got), kNothingWaiting);
    EXPECT_EQ(got, 0u);
    // The length 5 is given because the text holds a zero byte, at which a plain C string would
    // stop after "st\n". The socket must carry bytes, not strings.
    client.send(std::string("st\n\0x", 5));
    EXPECT_EQ(read_all_available(server_side), std::string("st\n\0x", 5));

    std::size_t put = 0;
    EXPECT_EQ(write_socket(server_side, "12/17 03:50:01 Tx PL HouseUnit: F3\n", put), 0u);
    EXPECT_EQ(put, 35u);
    testing_support::wait_until([&] {
        client.collect();
        return client.received().size() == 35;
    });
    EXPECT_EQ(client.received(), "12/17 03:50:01 Tx PL HouseUnit: F3\n");

    client.disconnect();
    // A closed peer gives 0 with no bytes, whereas a silent one gave kNothingWaiting above. A
    // caller needs both values to tell them apart.
    EXPECT_EQ(read_socket(server_side, buffer, sizeof buffer, got), 0u);
    EXPECT_EQ(got, 0u);
    // A peer that has gone is an error code, not a SIGPIPE that would end
    // this process.
    OsCode rc = 0;
    // Stops at the first error; the further tries allow for a write that is still accepted before
    // the closing is noticed.
    for (int i = 0; i < 10 && rc == 0; ++i) rc = write_socket(server_side, "x\n", put);
    EXPECT_TRUE(rc == EPIPE || rc == ECONNRESET) << os_error_text(rc);
    close_socket(server_side);

    close_unix_listener(listener);
    EXPECT_EQ(listener.fd, kNoSocket);
    // symlink_status looks at the path itself and does not follow a link, so even a dangling link
    // would count as something left behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

// Only an empty path or a stale socket may be taken over. The link is refused although its target
// is a stale socket, because the path itself is judged, not what it points to.
TEST(UnixListener, WhatIsAlreadyAtThePathDecides) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*prepare)(const std::string& path);
        OsCode expected;
    };
    const Case cases[] = {
        {"nothing", [](const std::string&) {}, 0},
        {"a stale socket", [](const std::string& p) { testing_support::leave_stale_socket(p); }, 0},
        {"a user's file", [](const std::string& p) { testing_support::write_file(p, "mine"); },
         EEXIST},
        {"a folder", [](const std::string& p) { fs::create_directory(p); }, EEXIST},
        {"a link to a stale socket",
         [](const std::string& p) {
             testing_support::leave_stale_socket(p + ".target");
             fs::create_symlink(p + ".target", p);
         },
         EEXIST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir / "ombrelay.sock";
        c.prepare(path);
        // Taken after prepare and before listening, so that a refused call can be shown to have
        // left the same kind of file in place.
        const auto before = fs::symlink_status(path).type();
        UnixListener listener;
        const OsCode rc = listen_unix(path, listener);
        EXPECT_EQ(rc, c.expected) << os_error_text(rc);
        if (c.expected == 0) {
            EXPECT_TRUE(SocketClient::to_path(path).connected());
            close_unix_listener(listener);
        } else {
            EXPECT_EQ(listener.fd, kNoSocket);
            EXPECT_EQ(fs::symlink_status(path).type(), before);
        }
    }
}

TEST(UnixListener, ALiveListenerIsLeftAlone) {
    TempDir dir;
    const std::string path = dir / "ombrelay.sock";
    UnixListener running;
    ASSERT_EQ(listen_unix(path, running), 0u);
    // The lock lasts as long as this descriptor is open. A started program that inherited it would
    // keep the path locked after the daemon had ended.
    EXPECT_TRUE(closed_on_exec_and_non_blocking(running.lock_fd));
    struct stat info {};
    ASSERT_EQ(lstat((path + ".lock").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0660u);

    UnixListener second;
    EXPECT_EQ(listen_unix(path, second), kSocketInUse);
    EXPECT_EQ(second.fd, kNoSocket);
    // Closing a listener that never got the path must not remove the running one's socket; the
    // client below still has to reach it.
    close_unix_listener(second);

    // The lock kept the second from even probing: the first connection the
    // running one sees is a real client's.
    SocketClient client = SocketClient::to_path(path);
    ASSERT_TRUE(client.connected());
    client.send("st\n");
    SocketHandle served = accept_one(running.fd);
    ASSERT_NE(served, kNoSocket);
    EXPECT_TRUE(testing_support::wait_until([&] { return read_all_available(served) == "st\n"; }));
    close_socket(served);
    close_unix_listener(running);
    // The lock file stays: removing it would let two daemons lock two files.
    EXPECT_TRUE(fs::exists(path + ".lock"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    // The lock file left behind does not stand in the way: what counts is the lock held on it, and
    // that ended when the first listener was closed.
    ASSERT_EQ(listen_unix(path, second), 0u);
    close_unix_listener(second);
}

TEST(UnixListener, AProgramThatAnswersWithoutTheLockIsLeftAloneToo) {
    TempDir dir;
    const std::string path = dir / "ombrelay.sock";
    // This program knows nothing of the lock file, so the lock is free and only an answered
    // connection can show that the path is in use.
    const int other = bound_socket(path);
    ASSERT_EQ(listen(other, 4), 0);

    UnixListener listener;
    EXPECT_EQ(listen_unix(path, listener), kSocketInUse);
    EXPECT_TRUE(SocketClient::to_path(path).connected());
    close(other);
}

// Between bind() and listen() a socket refuses connections, which another
// daemon's probe would take for stale: it removed the file and bound its own.
TEST(UnixListener, ASocketNotYetListenedOnIsLeftAloneWhileItsOwnerHoldsTheLock) {
    TempDir dir;
    const std::string path = dir / "ombrelay.sock";
    // A daemon caught between bind() and listen().
    const int lock = open((path + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0660);
    // flock belongs to the opened file, not to the process. The separate open inside listen_unix
    // is therefore refused here just as it would be in another daemon.
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    const int starting = bound_socket(path);
    struct stat before {};
    ASSERT_EQ(lstat(path.c_str(), &before), 0);

    UnixListener listener;
    EXPECT_EQ(listen_unix(path, listener), kSocketInUse);
    close_unix_listener(listener);
    struct stat after {};
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    // The same inode shows that the file was left in place, not removed and replaced by another
    // socket of the same name.
    EXPECT_EQ(after.st_ino, before.st_ino);
    close(starting);
    close(lock);
}

// Eight threads race for one path, over 1000 rounds because a bad interleaving may be rare. The
// lock file stays from one round to the next, so only the first round also races to create it.
TEST(UnixListener, OfSeveralStartingTogetherExactlyOneOwnsThePathAndTheOthersNeverTouchIt) {
    TempDir dir;
    const std::string path = dir / "ombrelay.sock";
    constexpr int kContenders = 8;
    for (int round = 0; round < 1000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        UnixListener listeners[kContenders];
        OsCode results[kContenders] = {};
        // Holds the threads back until the eighth has arrived, so that their calls overlap instead
        // of running in the order the threads were started.
        std::latch start(kContenders);
        std::vector<std::thread> threads;
        for (int i = 0; i < kContenders; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                // Each thread writes only its own two array elements, and they are read after the
                // join, so no mutex is needed.
                results[i] = listen_unix(path, listeners[i]);
            });
        for (std::thread& thread : threads) thread.join();

        // A result of 0 marks an owner. No owner would mean the contenders blocked one another,
        // and two would mean that one had replaced the other's socket.
        ASSERT_EQ(std::count(std::begin(results), std::end(results), 0u), 1);
        const int owner = static_cast<int>(std::find(std::begin(results), std::end(results), 0u) -
                                           std::begin(results));
        // The others stop: the owner's file stays, and clients reach the owner.
        for (int i = 0; i < kContenders; ++i) {
            if (i == owner) continue;
            EXPECT_EQ(results[i], kSocketInUse) << os_error_text(results[i]);
            // The losers are closed before the owner's file is examined, so a loser that removed
            // it on closing would be caught below.
            close_unix_listener(listeners[i]);
        }
        struct stat info {};
        ASSERT_EQ(lstat(path.c_str(), &info), 0);
        // The listener remembers the inode of the socket it bound. Equality shows that the file
        // now at the path is still the owner's.
        EXPECT_EQ(static_cast<std::uint64_t>(info.st_ino), listeners[owner].inode);
        SocketClient client = SocketClient::to_path(path);
        ASSERT_TRUE(client.connected());
        const SocketHandle served = accept_one(listeners[owner].fd);
        EXPECT_NE(served, kNoSocket);
        close_socket(served);
        close_unix_listener(listeners[owner]);
        // The next round needs a free path, so a leftover socket ends the test here.
        ASSERT_FALSE(fs::exists(fs::symlink_status(path)));
    }
}

TEST(UnixListener, OnlyItsOwnSocketFileIsRemoved) {
    TempDir dir;
    const std::string path = dir / "ombrelay.sock";
    UnixListener listener;
    ASSERT_EQ(listen_unix(path, listener), 0u);
    // Puts a different file under the listener's path while it is still open. Closing must
    // therefore check what is there now and not simply delete by name.
    fs::remove(path);
    testing_support::write_file(path, "someone else's");
    close_unix_listener(listener);
    EXPECT_EQ(testing_support::read_file(path), "someone else's");
}

TEST(UnixListener, APathTooLongForASocketAddressIsRefused) {
    TempDir dir;
    UnixListener listener;
    // The 120 characters of the name alone exceed the 108 bytes Linux has for a socket path. The
    // call must fail rather than bind a shortened path.
    EXPECT_EQ(listen_unix((dir / std::string(120, 'x')).string(), listener),
              static_cast<OsCode>(ENAMETOOLONG));
}

TEST(TcpListener, EachSpecListensOnItsAddresses) {
    const bool ipv6 = testing_support::ipv6_loopback_available();
    struct Case {
        const char* address;
        std::vector<std::string> hosts;  // without port; "[::1]" only with IPv6
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1:0", {"127.0.0.1"}, true},
        {"localhost:0", {"127.0.0.1", "[::1]"}, true},
        {"LocalHost:0", {"127.0.0.1", "[::1]"}, true},
        {"[::1]:0", {"[::1]"}, true},
        {"0.0.0.0:0", {"0.0.0.0"}, false},
        {"*:0", {"0.0.0.0", "[::]"}, false},
        {":0", {"0.0.0.0", "[::]"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        std::vector<std::string> expected;
        for (const std::string& host : c.hosts)
            if (ipv6 || host[0] != '[') expected.push_back(host);
        if (expected.empty()) continue;

        std::vector<TcpListener> listeners;
        ASSERT_EQ(listen_tcp(c.address, listeners), 0u);
        std::vector<std::string> hosts;
        for (const TcpListener& listener : listeners) {
            // Port 0 asks the system for a free port. A spec that opens two families must then use
            // that same number for both, or clients could not be told a single port.
            EXPECT_TRUE(closed_on_exec_and_non_blocking(listener.fd));
            // One port the system chose, for every address.
            EXPECT_EQ(listener.port, listeners.front().port);
            EXPECT_NE(listener.port, 0);
            const std::string suffix = ":" + std::to_string(listener.port);
            ASSERT_TRUE(listener.address.ends_with(suffix)) << listener.address;
            hosts.push_back(listener.address.substr(0, listener.address.size() - suffix.size()));
        }
        // Sorted on both sides because the order in which the families are opened does not matter.
        std::sort(hosts.begin(), hosts.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(hosts, expected);
        EXPECT_EQ(all_loopback(listeners), c.loopback);

        // Reachable over each family it listens on.
        for (const TcpListener& listener : listeners) {
            const bool v6 = listener.address[0] == '[';
            // The wildcard addresses also take connections made to the loopback address of their
            // family, so this works for every case in the table.
            SocketClient client = SocketClient::to_tcp(v6 ? "::1" : "127.0.0.1", listener.port);
            EXPECT_TRUE(client.connected()) << listener.address;
            close_socket(accept_one(listener.fd));
            close_socket(listener.fd);
        }
    }
    // Comes after the loop so that the IPv4 cases have run before the test is reported as skipped.
    if (!ipv6) GTEST_SKIP() << "no IPv6 loopback on this machine: the ::1 addresses went untested";
}

TEST(TcpListener, MalformedSpecsAreRefusedWithWordsForTheLog) {
    // The port is required, must be a number and may be 65535 at most. An IPv6 address needs its
    // brackets, since in ::1:1099 the port could not be told from the address. An empty host is
    // accepted before the colon, as :0 above shows, but not inside brackets.
    for (const char* address : {"", "localhost", "1099", "::1:1099", "[::1]1099", "[]:1099",
                             "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:-1", "127.0.0.1:http"}) {
        SCOPED_TRACE(address);
        std::vector<TcpListener> listeners;
        EXPECT_EQ(listen_tcp(address, listeners), kBadListenAddress);
        EXPECT_TRUE(listeners.empty());
    }
    EXPECT_EQ(os_error_text(kBadListenAddress),
              "Not an address and port such as localhost:1099, 127.0.0.1:1099 or [::1]:1099");
}

// A lookup would hold up the daemon's one thread for as long as the name
// service takes to answer, or to time out.
TEST(TcpListener, AHostNameIsRefusedWithoutALookup) {
    // localhost is accepted above as a fixed word. Anything merely like it, such as ip6-localhost
    // or the form with a final dot, counts as a name, and so does a name in brackets. These get a
    // code of their own, so that the log can say what to write instead.
    for (const char* address : {"ombrelay.invalid:1099", "ip6-localhost:0", "my-hub:1099",
                                "[my-hub]:1099", "localhost.:0"}) {
        SCOPED_TRACE(address);
        std::vector<TcpListener> listeners;
        EXPECT_EQ(listen_tcp(address, listeners), kListenHostIsAName);
        EXPECT_TRUE(listeners.empty());
    }
    EXPECT_EQ(os_error_text(kListenHostIsAName),
              "Host names are not looked up: give an address, as in 192.168.1.5:1099");
}

TEST(TcpListener, APortInUseIsRefusedButOldConnectionsDoNotHoldUpARestart) {
    std::vector<TcpListener> first;
    ASSERT_EQ(listen_tcp("127.0.0.1:0", first), 0u);
    const std::string address = "127.0.0.1:" + std::to_string(first.front().port);
    std::vector<TcpListener> second;
    // The first listener is still open, so whatever lets a restart reuse the port must not let two
    // live listeners share it.
    EXPECT_EQ(listen_tcp(address, second), static_cast<OsCode>(EADDRINUSE));
    EXPECT_TRUE(second.empty());

    // The server closes a connection first, which leaves it in TIME_WAIT: a
    // restarted daemon must still be able to listen on the port at once.
    SocketClient client = SocketClient::to_tcp("127.0.0.1", first.front().port);
    ASSERT_TRUE(client.connected());
    // The order matters: the side that closes first keeps the TIME_WAIT state, so the server's end
    // has to go before the client disconnects.
    close_socket(accept_one(first.front().fd));
    close_socket(first.front().fd);
    client.disconnect();
    ASSERT_EQ(listen_tcp(address, second), 0u);
    close_socket(second.front().fd);
}

}  // namespace
