/*
 * Runs the client server on real Unix and loopback TCP sockets, with the clients in the same
 * thread. Bytes move through the server when a test runs the shared event loop, so a test sends,
 * runs the loop until something holds, and then compares what the callbacks recorded. A server
 * numbers its clients from 1 in the order it takes them in, and the tests name clients by these
 * numbers. Timed work isn't waited for: a test reads next_deadline and passes that time to
 * on_time. The log is compared whole in many tests, so an extra message fails them too.
 */
#include "clients/client_server.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "platform/os.h"
#include "support/socket_client.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::SocketClient;

struct Line {
    ClientId client;
    std::string text;
    // Compares both fields, which lets gets_line search for a text from one particular client.
    bool operator==(const Line&) const = default;
};

class ClientServerTest : public testing_support::LoggingFolderTest {
  protected:
    // Lies in the test's own folder, so it can't meet the socket of a daemon that runs on the
    // machine.
    const std::string socket_path = (dir / "ombrelay.sock").string();
    EventLoop loop;
    std::vector<Line> lines;
    std::vector<ClientId> too_long;
    // Ids in the order they were reported. Tests compare the whole list, so a client reported
    // twice would show.
    std::vector<ClientId> closed;
    // What the owner does with a line besides recording it.
    std::function<void(ClientId, std::string_view)> on_line;
    // Declared last because its callbacks write to the members above and it works on the loop.
    // Members are destroyed in reverse order, so the server goes first, while all of these still
    // exist.
    std::unique_ptr<ClientServer> server = make_server();

    // Servers made here share the loop and the recording lists. A second one counts its own
    // clients from 1 again, so with two servers an id alone doesn't say whose client it was.
    std::unique_ptr<ClientServer> make_server() {
        ClientCallbacks callbacks;
        callbacks.on_line = [this](ClientId id, std::string_view text) {
            // Copied into a string, because a view owns nothing and the tests read the text long
            // after the callback has returned.
            lines.push_back({id, std::string(text)});
            // Runs after the line is recorded. It is empty unless a test sets it, and calling an
            // empty std::function would throw.
            if (on_line) on_line(id, text);
        };
        callbacks.on_line_too_long = [this](ClientId id) { too_long.push_back(id); };
        callbacks.on_closed = [this](ClientId id) { closed.push_back(id); };
        callbacks.refusal_text = [] { return std::string("Too many clients.\n"); };
        return std::make_unique<ClientServer>(loop, std::move(callbacks));
    }

    // Serves what is ready now, without waiting.
    void settle() {
        // A deadline of 0 has already passed, so each call handles what is ready and returns.
        // Handling one event can make another ready, hence the repeat until a pass handles none.
        while (loop.run_until(0) > 0) {
        }
    }

    // Serves clients until `done` holds; false when it still does not after
    // a long while.
    bool serve_until(const std::function<bool()>& done) {
        // The limit is generous because it is reached only by a failing test; a passing one leaves
        // as soon as the condition holds.
        const std::uint64_t give_up = monotonic_ms() + 15000;
        while (!done()) {
            if (monotonic_ms() >= give_up) return false;
            // Waits in slices of 10 ms, so that `done` is asked again even when no event wakes the
            // loop. Some conditions read from the client's end, which the loop doesn't watch.
            loop.run_until(monotonic_ms() + 10);
        }
        return true;
    }

    // A client connected to the socket and taken in by the server.
    SocketClient connect() {
        // Taken before connecting. The kernel completes a connection as soon as it is queued on
        // the listener, so connected() doesn't yet mean that the server has taken it. Waiting for
        // the count to rise makes sure of that, and so fixes which id the client gets.
        const std::size_t before = server->client_count();
        SocketClient client = SocketClient::to_path(socket_path);
        EXPECT_TRUE(client.connected());
        EXPECT_TRUE(serve_until([&] { return server->client_count() > before; }));
        return client;
    }

    // Searches everything recorded so far, so an equal line from earlier satisfies it at once. A
    // test that expects the same text twice has to count as well.
    bool gets_line(const Line& line) {
        return serve_until([&] { return std::find(lines.begin(), lines.end(), line) != lines.end(); });
    }

    std::vector<std::string> lines_of(ClientId id) const {
        std::vector<std::string> texts;
        for (const Line& line : lines)
            if (line.client == id) texts.push_back(line.text);
        return texts;
    }

    bool was_closed(ClientId id) const {
        return std::count(closed.begin(), closed.end(), id) > 0;
    }

    // Compares all that the client has received since it connected, not just the newest part.
    // Unexpected text before or between the expected lines therefore makes it time out and return
    // false.
    bool receives(SocketClient& client, const std::string& text) {
        return serve_until([&] {
            client.collect();
            return client.received() == text;
        });
    }

    // Collects while it serves, so once it returns true the client also holds what was sent just
    // before the end.
    bool ends(SocketClient& client) {
        return serve_until([&] {
            client.collect();
            return client.ended();
        });
    }
};

TEST_F(ClientServerTest, LinesEndAtLfCrLfOrALoneCrHoweverTheReadsSplitThem) {
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        std::vector<std::string> expected;
    };
    // A CR ends its line at once, and an LF right after it belongs to the same line end, even as
    // the first byte of the next read. So "\n\r\n\r" is three empty lines: LF, CR LF, CR.
    const Case cases[] = {
        {"LF", {"pl a1 on\n"}, {"pl a1 on"}},
        {"CR LF", {"pl a1 on\r\n"}, {"pl a1 on"}},
        {"lone CR", {"pl a1 on\r", "st\r"}, {"pl a1 on", "st"}},
        {"CR LF split between two reads", {"pl a1 on\r", "\nst\n"}, {"pl a1 on", "st"}},
        {"a line split between reads", {"pl a", "1 ", "on\n"}, {"pl a1 on"}},
        {"several in one read", {"st\nst\r\nst\rst\n"}, {"st", "st", "st", "st"}},
        {"empty lines", {"\n\r\n\r"}, {"", "", ""}},
        {"NUL is data", {std::string("pl\0a1 on\n", 9)}, {std::string("pl\0a1 on", 8)}},
    };
    server->configure(socket_path, "");
    // Kept connected, so that each case is the next client.
    std::vector<SocketClient> clients;
    // Kept in step with connect(): the first case is client 1, the second client 2.
    ClientId id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clients.push_back(connect());
        ++id;
        for (const std::string& read : c.reads) {
            clients.back().send(read);
            // Lets the server read each piece before the next is sent. Without it the kernel could
            // join the pieces, and the split cases would test nothing.
            settle();
        }
        EXPECT_EQ(lines_of(id), c.expected);
    }
    EXPECT_TRUE(too_long.empty());
}

TEST_F(ClientServerTest, InputThatEndsWithoutALineEndIsALastLine) {
    server->configure(socket_path, "");
    SocketClient client = connect();
    client.send("st");
    // Closes just the sending direction, so the server sees the end of input while the client can
    // still read and notice that it was closed.
    client.finish_sending();
    EXPECT_TRUE(ends(client));
    EXPECT_EQ(lines_of(1), std::vector<std::string>{"st"});
    EXPECT_EQ(closed, std::vector<ClientId>{1});
}

TEST_F(ClientServerTest, ALineLongerThan256BytesIsReportedOnceAndDroppedToItsEnd) {
    server->configure(socket_path, "");
    SocketClient client = connect();
    // Exactly the limit, which must still pass as a line; the limit doesn't count the line end.
    const std::string longest(ClientServer::kMaxLine, 'a');
    client.send(longest + "\n");
    settle();
    // Each half fits within 256 bytes, but together they make 300, so the length has to be counted
    // across reads. The CR after the second half ends the dropped line, and the LF that opens the
    // next read must be taken as part of that same end.
    client.send(std::string(150, 'b'));
    settle();
    client.send(std::string(150, 'b') + "\r");
    settle();
    client.send("\nst\n" + std::string(300, 'c') + "\rst\n");
    // The first "st" would already satisfy gets_line, so the count of three makes sure that the
    // line after the c's has come too.
    EXPECT_TRUE(gets_line({1, "st"}) && serve_until([&] { return lines.size() == 3; }));
    EXPECT_EQ(lines_of(1), (std::vector<std::string>{longest, "st", "st"}));
    // Two entries for two overlong lines: the b's are reported once although they came in two
    // reads.
    EXPECT_EQ(too_long, (std::vector<ClientId>{1, 1}));
}

// A browser can be made to send to the port; its body must never be read
// as requests, whether it comes in the same read or a later one.
TEST_F(ClientServerTest, AClientThatSpeaksHttpIsClosedAndNothingFromThereOnIsPassedOn) {
    const std::string carried_nothing =
        " closed: it spoke HTTP (a web page?); nothing it sent was carried out.";
    // Logged when at least one line was passed on before HTTP was recognised. An empty line
    // counts, as in the last case, where "" is passed on first.
    const std::string carried_the_rest_not =
        " closed: it spoke HTTP (a web page?); nothing it sent from that line on was carried out.";
    struct Case {
        const char* what;
        std::vector<std::string> reads;
        std::vector<std::string> passed_on;
        // A reference to one of the two strings above, which outlive the table.
        const std::string& log_end;
    };
    // The long rows exceed the line limit before their end is seen, so HTTP has to be recognised
    // from the beginning of the line. They must not be reported as too long either, which is
    // checked after the loop.
    const Case cases[] = {
        {"a browser's POST in one write",
         {"POST / HTTP/1.1\r\nHost: 127.0.0.1:1099\r\nContent-Type: text/plain\r\n"
          "Content-Length: 10\r\n\r\npl a5 on\r\n"},
         {},
         carried_nothing},
        {"the body in a later read", {"GET / HTTP/1.1\r\n", "pl a5 on\n"}, {}, carried_nothing},
        {"a request line too long to read whole",
         {"GET /" + std::string(300, 'a') + " HTTP/1.1\r\n\r\npl a5 on\n"},
         {},
         carried_nothing},
        {"a Host header after a line that is not HTTP",
         {"hello\r\nHost: 127.0.0.1:1099\r\n\r\npl a5 on\r\n"},
         {"hello"},
         carried_the_rest_not},
        {"a Host header too long to read whole",
         {"\nHost: " + std::string(300, 'r') + ".example:1099\r\n\r\npl a5 on\r\n"},
         {""},
         carried_the_rest_not},
    };
    server->configure(socket_path, "");
    ClientId id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SocketClient client = connect();
        ++id;
        for (const std::string& read : c.reads) {
            client.send(read);
            settle();
        }
        EXPECT_TRUE(ends(client));
        EXPECT_EQ(lines_of(id), c.passed_on);
        EXPECT_TRUE(was_closed(id));
        EXPECT_EQ(messages().back(), "Client " + std::to_string(id) + c.log_end);
    }
    EXPECT_TRUE(too_long.empty());
    // One line for the listener and one for each case: a client is closed with a single message,
    // however much it sent.
    EXPECT_EQ(messages().size(), 1 + std::size(cases));
}

TEST_F(ClientServerTest, TheClientBeyondThirtyTwoIsToldAndClosed) {
    server->configure(socket_path, "");
    std::vector<SocketClient> clients;
    for (std::size_t i = 0; i < ClientServer::kMaxClients; ++i) clients.push_back(connect());
    ASSERT_EQ(server->client_count(), 32u);

    // Made without connect(), which would wait for the count to rise, and for a refused client it
    // doesn't.
    SocketClient refused = SocketClient::to_path(socket_path);
    ASSERT_TRUE(refused.connected());
    EXPECT_TRUE(ends(refused));
    EXPECT_EQ(refused.received(), "Too many clients.\n");
    EXPECT_EQ(server->client_count(), 32u);
    // The refused client never became one of the server's clients, so the owner isn't told of its
    // end.
    EXPECT_TRUE(closed.empty());

    clients.front().send("st\n");
    EXPECT_TRUE(gets_line({1, "st"}));
    // A place that comes free is taken again.
    clients.front().disconnect();
    EXPECT_TRUE(serve_until([&] { return server->client_count() == 31; }));
    clients.push_back(connect());
    clients.back().send("st\n");
    // The number is 33: the refused connection used up no id, and the id of the client that left
    // isn't given out again. An answer meant for client 1 can't reach the newcomer.
    EXPECT_TRUE(gets_line({33, "st"}));
}

TEST_F(ClientServerTest, AClientThatNeverReadsIsClosedOnce64KiBWaitWhileItsInputAndOthersAreServed) {
    server->configure(socket_path, "");
    SocketClient slow = connect();
    SocketClient reader = connect();
    // A round 1000 bytes with its line end, so the received total can be checked by multiplying.
    const std::string line = std::string(999, 'x') + "\n";
    std::size_t broadcasts = 0;
    std::size_t requests = 0;
    // Far more than the kernel's buffer and ours together.
    while (!was_closed(1) && broadcasts < 5000) {
        slow.send("st\n");
        ++requests;
        // Reads the request before the broadcast that may close the client, so every "st" sent is
        // served and the count below can be exact.
        settle();
        server->broadcast(line);
        ++broadcasts;
        // Emptied in each round, so that output piles up for the slow client alone.
        reader.collect();
    }
    ASSERT_TRUE(was_closed(1));
    // At least 64 sends had to wait in our buffer before it was full; the
    // slow client's requests were read all the while.
    EXPECT_GT(broadcasts, ClientServer::kMaxUnreadOutput / line.size());
    EXPECT_EQ(lines_of(1).size(), requests);
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"Listening for clients on '" + socket_path + "'.",
                                        "Client 1 closed: 64 KiB of output waited unread."}));
    // Sending to a client that is gone reports false, so the owner can tell that the answer went
    // nowhere.
    EXPECT_FALSE(server->send(1, line));

    EXPECT_TRUE(serve_until([&] {
        reader.collect();
        // The client that reads gets every broadcast in full, including those made while the other
        // one was blocked.
        return reader.received().size() == broadcasts * line.size();
    }));
    EXPECT_FALSE(reader.ended());
    EXPECT_EQ(server->client_count(), 1u);
    EXPECT_EQ(closed, std::vector<ClientId>{1});
}

TEST_F(ClientServerTest, AClientThatStopsSendingGetsItsAnswersBeforeItIsClosed) {
    server->configure(socket_path, "");
    on_line = [this](ClientId id, std::string_view) {
        // Marks the client as having a command under way. This keeps its connection open after its
        // input has ended, so that later answers still have somewhere to go.
        server->set_commands_queued(id, 1);
        server->send(id, "queued\n");
    };
    SocketClient client = connect();
    client.send("pl a1 on\n");
    client.finish_sending();
    EXPECT_TRUE(receives(client, "queued\n"));
    settle();
    // The input has ended and the first answer is delivered, yet the client stays because one
    // command is still queued.
    EXPECT_EQ(server->client_count(), 1u);

    // Sent before the count drops to 0, as that is what allows the server to close the client. The
    // last answer must still arrive ahead of the close.
    server->send(1, "Tx PL HouseUnit: A1\n");
    server->set_commands_queued(1, 0);
    EXPECT_TRUE(ends(client));
    EXPECT_EQ(client.received(), "queued\nTx PL HouseUnit: A1\n");
    EXPECT_EQ(closed, std::vector<ClientId>{1});
}

TEST_F(ClientServerTest, WhatAClientSentBeforeItHungUpIsStillServed) {
    server->configure(socket_path, "");
    SocketClient client = connect();
    client.send("pl a1 on\npl a2 on\n");
    // Both lines wait in the socket when the client hangs up, as the loop hasn't run since they
    // were sent. The server has to read them out before it acts on the hangup.
    client.disconnect();
    EXPECT_TRUE(serve_until([&] { return !closed.empty(); }));
    EXPECT_EQ(lines_of(1), (std::vector<std::string>{"pl a1 on", "pl a2 on"}));
    EXPECT_EQ(closed, std::vector<ClientId>{1});
    EXPECT_EQ(server->client_count(), 0u);
}

TEST_F(ClientServerTest, OnlyWatchersGetTheWatchersStream) {
    server->configure(socket_path, "");
    SocketClient plain = connect();
    SocketClient watcher = connect();
    // Client 2 is the watcher, being the second to connect. Nobody watches until this is set.
    server->set_watching(2, true);
    EXPECT_TRUE(server->watching(2));
    EXPECT_FALSE(server->watching(1));
    server->broadcast_watchers("state\n");
    server->broadcast("Rx PL House: A Func: On\n");
    EXPECT_TRUE(receives(watcher, "state\nRx PL House: A Func: On\n"));
    // The comparison is exact, so a "state" line that leaked to the plain client would fail here.
    EXPECT_TRUE(receives(plain, "Rx PL House: A Func: On\n"));
    // No client has the id 99, and the call says so by returning false.
    EXPECT_FALSE(server->send(99, "nobody\n"));
}

TEST_F(ClientServerTest, NothingToListenOnCostsNothingAndNeitherDoesASilentClient) {
    server->configure("", "");
    const std::uint64_t deadline = monotonic_ms() + 50;
    // Zero events and a return no earlier than the deadline show that the loop slept through the
    // wait instead of waking or giving up early.
    EXPECT_EQ(loop.run_until(deadline), 0u);
    EXPECT_GE(monotonic_ms(), deadline);
    // kNever means that no timed work is due, so the owner needn't wake for the server at all.
    EXPECT_EQ(server->next_deadline(), ClientServer::kNever);
    EXPECT_FALSE(server->listening_on_socket());
    EXPECT_EQ(server->tcp_port(), 0);

    server->configure(socket_path, "");
    SocketClient silent = connect();
    EXPECT_EQ(server->next_deadline(), ClientServer::kNever);
    EXPECT_EQ(loop.run_until(monotonic_ms() + 50), 0u);
    EXPECT_EQ(messages(), std::vector<std::string>{"Listening for clients on '" + socket_path + "'."});
}

TEST_F(ClientServerTest, AStaleSocketFileIsReplacedAndRemovedAtTheStop) {
    testing_support::leave_stale_socket(socket_path);
    server->configure(socket_path, "");
    ASSERT_TRUE(server->listening_on_socket());
    SocketClient first = connect();
    SocketClient second = connect();

    server->close_all_and_remove_socket();
    // symlink_status looks at the name itself, so the check doesn't depend on anything the name
    // might point to.
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket_path)));
    // Each client is reported as closed, in the order they connected, so the owner can drop what
    // it keeps for them.
    EXPECT_EQ(closed, (std::vector<ClientId>{1, 2}));
    EXPECT_TRUE(ends(first));
    EXPECT_TRUE(ends(second));
    EXPECT_EQ(server->client_count(), 0u);
    EXPECT_EQ(server->next_deadline(), ClientServer::kNever);
    // Replacing the stale file and stopping are silent: the listening line is all that is logged.
    EXPECT_EQ(messages(), std::vector<std::string>{"Listening for clients on '" + socket_path + "'."});
}

TEST_F(ClientServerTest, ASocketALiveDaemonAnswersOnIsLeftAloneAndTriedAgainAMinuteLater) {
    // Plays the daemon that is already running. It lives on the same loop, so serving one serves
    // both.
    auto running = make_server();
    running->configure(socket_path, "");
    // The retry time is counted from some moment during configure, so it is checked against the
    // clock from before and after the call.
    const std::uint64_t before = monotonic_ms();
    server->configure(socket_path, "");
    EXPECT_FALSE(server->listening_on_socket());
    const std::uint64_t retry = server->next_deadline();
    EXPECT_GE(retry, before + ClientServer::kRetryMs);
    EXPECT_LE(retry, monotonic_ms() + ClientServer::kRetryMs);

    // The running one still serves, and the other never touched its socket.
    SocketClient client = SocketClient::to_path(socket_path);
    client.send("st\n");
    EXPECT_TRUE(gets_line({1, "st"}));

    // One millisecond early nothing may be tried. The time is passed in, so the test doesn't wait
    // out the minute.
    server->on_time(retry - 1);
    EXPECT_FALSE(server->listening_on_socket());
    // Frees the socket before the retry falls due, so that the next attempt succeeds.
    running->close_all_and_remove_socket();
    server->on_time(retry);
    EXPECT_TRUE(server->listening_on_socket());
    EXPECT_EQ(server->next_deadline(), ClientServer::kNever);
    const std::string listening = "Listening for clients on '" + socket_path + "'.";
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              listening,
                              "Client socket '" + socket_path +
                                  "' is in use by another running daemon. Trying again in a minute.",
                              listening}));
}

TEST_F(ClientServerTest, AFileThatIsNotASocketIsLeftAloneAndTriedAgainQuietly) {
    testing_support::write_file(socket_path, "my notes");
    server->configure(socket_path, "");
    EXPECT_FALSE(server->listening_on_socket());
    // A second attempt that fails for the same reason. The log below holds the complaint once, so
    // the repeat is silent.
    server->on_time(server->next_deadline());
    EXPECT_FALSE(server->listening_on_socket());
    // The file must come through both attempts unchanged, as it may be something the user wants to
    // keep.
    EXPECT_EQ(testing_support::read_file(socket_path), "my notes");

    fs::remove(socket_path);
    server->on_time(server->next_deadline());
    EXPECT_TRUE(server->listening_on_socket());
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "Can't listen for clients on '" + socket_path +
                                  "': File exists. Trying again in a minute.",
                              "Listening for clients on '" + socket_path + "'."}));
}

TEST_F(ClientServerTest, ALockFileThatCannotBeTakenIsNamedInTheLog) {
    // A directory in the place of the lock file makes opening it fail for any user, whereas file
    // permissions wouldn't stop root.
    fs::create_directory(socket_path + ".lock");
    server->configure(socket_path, "");
    EXPECT_FALSE(server->listening_on_socket());
    // Without the lock the server doesn't go on to create the socket.
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket_path)));
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"Can't take the lock file '" + socket_path +
                                        ".lock' of client socket '" + socket_path +
                                        "': Is a directory. Trying again in a minute."}));
}

TEST_F(ClientServerTest, TcpListensOnLoopbackAndSaysWhenItIsNotLimitedToIt) {
    // Port 0 lets the kernel choose a free one, so the test can't collide with a port in use.
    // tcp_port() then tells which it was, and ::1 listens on the same number where IPv6 is
    // available.
    server->configure("", "localhost:0");
    const std::uint16_t port = server->tcp_port();
    ASSERT_NE(port, 0);
    const std::string p = std::to_string(port);
    SocketClient v4 = SocketClient::to_tcp("127.0.0.1", port);
    v4.send("st\n");
    EXPECT_TRUE(gets_line({1, "st"}));
    const bool ipv6 = testing_support::ipv6_loopback_available();
    if (ipv6) {
        SocketClient v6 = SocketClient::to_tcp("::1", port);
        v6.send("st\n");
        // This is the second client of the same server, as the ids run on across its listeners.
        EXPECT_TRUE(gets_line({2, "st"}));
    }
    std::vector<std::string> expected = {"Listening for clients on TCP 127.0.0.1:" + p + "."};
    if (ipv6) expected.push_back("Listening for clients on TCP [::1]:" + p + ".");
    EXPECT_EQ(messages(), expected);

    auto open = make_server();
    open->configure("", "0.0.0.0:0");
    const std::string q = std::to_string(open->tcp_port());
    // Neither is ever tried again: no minute would make them an address.
    auto malformed = make_server();
    malformed->configure("", "localhost");
    EXPECT_EQ(malformed->tcp_port(), 0);
    EXPECT_EQ(malformed->next_deadline(), ClientServer::kNever);
    auto named = make_server();
    // Names under .invalid are reserved and never exist, and the message says that the name isn't
    // looked up in the first place.
    named->configure("", "ombrelay.invalid:1099");
    EXPECT_EQ(named->tcp_port(), 0);
    EXPECT_EQ(named->next_deadline(), ClientServer::kNever);
    // The expected lines follow the order of the configure calls above, as all these servers write
    // to one log.
    expected.push_back("Listening for clients on TCP 0.0.0.0:" + q + ".");
    expected.push_back("Clients on 0.0.0.0:" + q +
                       " are not limited to this machine: anyone who can reach it can switch the "
                       "devices.");
    expected.push_back(
        "Can't listen for clients on TCP 'localhost': Not an address and port such as "
        "localhost:1099, 127.0.0.1:1099 or [::1]:1099. Not tried again until a restart.");
    expected.push_back(
        "Can't listen for clients on TCP 'ombrelay.invalid:1099': Host names are not looked up: "
        "give an address, as in 192.168.1.5:1099. Not tried again until a restart.");
    EXPECT_EQ(messages(), expected);
    // Placed last, so that every check that doesn't need IPv6 has already run and the skip tells
    // only of the part that was left out.
    if (!ipv6) GTEST_SKIP() << "no IPv6 loopback on this machine: ::1 went untested";
}

// Out of descriptors, a waiting connection cannot be taken and keeps its
// listener ready: the server must pause rather than spin on it.
TEST_F(ClientServerTest, OutOfDescriptorsTheServerPausesInsteadOfSpinning) {
    server->configure(socket_path, "");
    // The connection waits in the listener's queue: the loop hasn't run, so the server hasn't
    // taken it yet.
    SocketClient waiting = SocketClient::to_path(socket_path);
    ASSERT_TRUE(waiting.connected());

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // Lowers the soft limit, so that a few dozen copies use up the descriptors. The hard limit
    // stays as it was, which allows the soft one to be raised again afterwards.
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> filler;
    // Copies standard error until dup fails, which leaves the process without a free descriptor.
    for (int fd; (fd = dup(STDERR_FILENO)) >= 0;) filler.push_back(fd);

    // Exactly one event in a whole second: the failed attempt to take the client. A server that
    // kept watching the listener would be woken again and again, and the count would be far
    // higher.
    EXPECT_EQ(loop.run_until(monotonic_ms() + 1000), 1u);
    const std::uint64_t resume = server->next_deadline();
    EXPECT_NE(resume, ClientServer::kNever);
    // Nothing is dispatched while the connection waits.
    EXPECT_EQ(loop.run_until(monotonic_ms() + 50), 0u);

    // The descriptors have to be free before the server tries again, or the next attempt would
    // fail as well. The limit holds for the whole process, so it is restored for the tests that
    // follow.
    for (const int fd : filler) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    // Passing the recorded time resumes the listener without waiting for the clock. The client
    // that was queued all along is then taken in.
    server->on_time(resume);
    EXPECT_EQ(server->next_deadline(), ClientServer::kNever);
    EXPECT_TRUE(serve_until([&] { return server->client_count() == 1; }));
    // The log file could not be opened either; its echo on standard output
    // has the line.
    EXPECT_NE(out.take().find("Can't take a client: Too many open files. Trying again in a second."),
              std::string::npos);
}

}  // namespace
