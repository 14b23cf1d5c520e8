// The protocol code against scripted exchanges on a virtual clock: every
// case plays a transcript of the line in microseconds, however many seconds
// it would take on the wire.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "support/scripted_env.h"
#include "support/test_support.h"
#include "tasks/launcher.h"
#include "x10/polling.h"
#include "x10/protocol_observer.h"
#include "x10/serial_link.h"
#include "x10/status_exchange.h"
#include "x10/transmit.h"

namespace {

using namespace testing_support;

// The status exchange's reply, read and discarded.
const std::string kStatusReply = "IF> 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n";

// House F, unit 3: the address 92 with checksum 96; On 92 with checksum 98.
const std::string kAddressF3 = "PC> 04 92\nIF> 96\n";
// The 00 is the PC's go-ahead once the checksum has matched. Only then does the interface put the
// code on the power line, and its 55 says that it is ready again.
const std::string kReadyAddress = "PC> 00\nIF> 55\n";
// The byte is 92 as in the address, and the header tells the two apart: behind 04 the low digit 2
// is unit 3, behind 06 it is On. The checksum counts the header too, 06 + 92 = 98.
const std::string kFunctionF3On = "PC> 06 92\nIF> 98\n";
const std::string kReadyFunction = "PC> 00\nIF> 55\n";
// Strings at namespace scope are built in the order of their definitions, so this one has to stay
// below the four it joins.
const std::string kCommandF3On = kAddressF3 + kReadyAddress + kFunctionF3On + kReadyFunction;

// Traffic the interface announces: unit A1 switched on.
const std::string kPollA1On = "IF> 5A\nPC> C3\nIF> 03 02 66 62\n";
// Logged by the task of A1 On, because the fixture's configuration is empty. In the upload 03 02
// 66 62, the 03 counts the bytes behind it, and bit 1 of the mask 02 marks the second code, 62, as
// a function. That leaves 66 as the address.
const std::string kA1OnTask = "Nothing defined to do for controller 1, action: on.";

// What the report 5B 80 11 is logged as. The low bits of 80 are the high part of the macro's
// address and 11 is the low part, which gives 0x011; bits 4 to 6 of 80 are the tag, here 0.
const std::string kMacro011 =
    "The interface ran the macro at 0x011 of its own memory (tag 0); what it switched is not "
    "reported.";

// The clock message for house F, its checksum, and the status exchange.
const std::string kClockAnswer = "PC> 9B 00 00 00 00 01 90\nIF> 91\nPC> 8B\n" + kStatusReply;
// The request A5 is logged in decimal, 165, but the checksum in hex: 91 is 01 + 90, the sum of the
// clock message without its leading 9B.
const std::vector<std::string> kClockLines = {"Got 165, detected power failure. Resetting clock.",
                                              "Got: 91", "Reset complete."};

// Chooses the function a case enters the protocol code through. A new value needs its own branch
// in the switch of play, or the case would run nothing.
enum class Run { send_F3_on, poll, set_time };

// One row of the tables below, filled in by position, so reordering the fields would change what
// the rows mean. A row that stops after its log lines expects an error count of 0 and a finished
// outcome.
struct Case {
    const char* rule;
    Run run;
    std::string transcript;
    std::vector<std::string> logged;
    int errors_after = 0;
    // For send: what becomes of the command file.
    CommandOutcome outcome = CommandOutcome::finished;
    // Put into x10.serialerrors before the script starts. It stands last, so a row that sets it
    // must spell out errors_after and outcome as well. A count of 50 is still tolerated; the next
    // error makes 51 and ends the daemon.
    int errors_before = 0;
};

// Takes its first list by value, so a shared constant such as kClockLines can be extended for one
// case and stays unchanged for the next.
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string repeat(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// Runs one case after another against a scripted line, with the log in the test's own folder. The
// protocol code keeps its state in globals, so these are reset before a case and again when the
// test ends.
class ProtocolTranscript : public LoggingFolderTest {
  protected:
    void SetUp() override {
        reset_x10_state();
        // House F is the sixth letter, though its code on the wire is 9. It is set once here while
        // play resets the state for each case, so the transcripts with 92 rely on that reset
        // leaving the house alone.
        HOUSECODE = 6;
        // No tasks are configured: a task shows as the line that says so.
        CFGFILE = (dir / "none.cfg").string();
        write_file(CFGFILE, "");
    }
    // The tests put the system environment back themselves. Doing it here as well covers a test
    // that is left early, for instance by an exception, since gtest still calls TearDown then.
    void TearDown() override {
        use_env(system_env());
        reset_x10_state();
        LoggingFolderTest::TearDown();
    }

    // Plays one case from a clean log and clean state, then checks four things: the result of the
    // call, that the script was used up without a mismatch, the exact log, and the error count
    // left over. The checks are EXPECTs, so a failing case does not keep the later rows from
    // running, and the trace names its rule.
    void play(const Case& c) {
        SCOPED_TRACE(c.rule);
        clear_log();
        reset_x10_state();
        // Has to follow the reset, which would otherwise undo the count the case starts from.
        x10.serialerrors = c.errors_before;
        ScriptedEnv line(c.transcript);
        use_env(line);
        x10.sport = 3;
        switch (c.run) {
            case Run::send_F3_on:
                EXPECT_EQ(send2x10(3, 1), c.outcome);
                break;
            case Run::poll:
                // The polling answers only whether the daemon goes on, so every outcome but
                // must_end stands for true here. Clock runs have no result to compare and are
                // judged by transcript, log and count alone.
                EXPECT_EQ(poll_serialport(), c.outcome != CommandOutcome::must_end);
                break;
            case Run::set_time:
                processsettime();
                break;
        }
        // The tasks of the uploads wait for the loop's timer; here they all
        // start at once.
        run_all_tasks_now();
        // The scripted line is local to this call, so it must no longer be the environment in use
        // when the call returns.
        use_env(system_env());
        EXPECT_TRUE(line.played_through()) << line.problem() << "\nPC wrote: " << line.written();
        EXPECT_EQ(messages(), c.logged);
        EXPECT_EQ(x10.serialerrors, c.errors_after);
    }

    // The check compares the whole log, so lines of the case before would fail the next one.
    // Removing a file that does not exist is no error, which the first case relies on.
    void clear_log() { std::filesystem::remove(dir / "ombrelay.log"); }

    using LoggingFolderTest::messages;
};

// Covers a command without other traffic. A wrong checksum repeats the address, five attempts in
// all, and the log shows the byte sent and the byte received in decimal: 92 is 146, 97 is 151. A
// late ready byte is waited for up to five seconds, so delays of 2.5 and 4.5 seconds pass without
// a log line.
TEST_F(ProtocolTranscript, CommandsAsTheInterfaceAnswersThem) {
    const Case cases[] = {
        {"a clean command logs nothing", Run::send_F3_on, kCommandF3On, {}},
        {"right on the fifth attempt", Run::send_F3_on,
         repeat("PC> 04 92\nIF> 00\n", 4) + kAddressF3 + kReadyAddress + kFunctionF3On +
             kReadyFunction,
         std::vector<std::string>(4, "Send address, checksum failed, retrying: 146, 0")},
        {"five wrong checksums give the command up", Run::send_F3_on,
         repeat("PC> 04 92\nIF> 97\n", 5),
         plus(std::vector<std::string>(5, "Send address, checksum failed, retrying: 146, 151"),
              {"retry failure."})},
        {"no ready byte within five seconds",
         Run::send_F3_on,
         kAddressF3 + "PC> 00\n",
         {"Didn't get 0x55 ok response from interface on send address."}},
        {"a wrong ready byte after the function",
         Run::send_F3_on,
         kAddressF3 + kReadyAddress + kFunctionF3On + "PC> 00\nIF> 41\n",
         {"Didn't get 0x55 ok response from interface on send function."}},
        {"a busy line: the ready byte 2.5 s late is waited for",
         Run::send_F3_on,
         kAddressF3 + "PC> 00\nIF> +2500 55\n" + kFunctionF3On + "PC> 00\nIF> +4500 55\n",
         {}},
    };
    for (const Case& c : cases) play(c);
}

// What goes out again depends on where the request broke in. In place of a checksum, the step
// under way is repeated. In place of the address's ready byte, the function follows directly,
// unless the upload held a function of house F, as in 91 93 (F5 Off), which used up the address.
// In place of the function's ready byte, a poll repeats nothing, but a power failure repeats the
// whole command.
TEST_F(ProtocolTranscript, RequestsThatMeetACommandAreServedAndTheCommandStillGoesOut) {
    const Case cases[] = {
        {"a poll already waiting is served before the command",
         Run::send_F3_on,
         kPollA1On + kCommandF3On,
         {kA1OnTask}},
        {"a poll in place of the address checksum: served, then the address again",
         Run::send_F3_on,
         "PC> 04 92\n" + kPollA1On + kCommandF3On,
         {kA1OnTask}},
        {"polls repeated while the PC waited are taken with the first",
         Run::send_F3_on,
         "PC> 04 92\nIF> 5A 5A 5A\nPC> C3\nIF> 03 02 66 62\n" + kCommandF3On,
         {kA1OnTask}},
        {"a poll in place of the function checksum: the function again",
         Run::send_F3_on,
         kAddressF3 + kReadyAddress + "PC> 06 92\n" + kPollA1On + kFunctionF3On + kReadyFunction,
         {kA1OnTask}},
        {"a poll in place of the address's ready byte: the address went out, the function "
         "follows",
         Run::send_F3_on,
         kAddressF3 + "PC> 00\n" + kPollA1On + kFunctionF3On + kReadyFunction,
         {kA1OnTask}},
        {"the same with a function of the command's own house (F5 Off): it took the address, "
         "which goes again",
         Run::send_F3_on,
         kAddressF3 + "PC> 00\nIF> 5A\nPC> C3\nIF> 03 02 91 93\n" + kCommandF3On,
         {"Nothing defined to do for controller 5, action: off."}},
        {"a poll in place of the function's ready byte: served, the command is not repeated",
         Run::send_F3_on,
         kAddressF3 + kReadyAddress + kFunctionF3On + "PC> 00\n" + kPollA1On,
         {kA1OnTask}},
        // The request counts, and the command that then goes out ends the
        // row of errors.
        {"a power-fail request in place of a checksum: the clock, then the address again",
         Run::send_F3_on, "PC> 04 92\nIF> A5\n" + kClockAnswer + kCommandF3On, kClockLines, 0},
        {"a power-fail request where the function's ready byte was due: the command again",
         Run::send_F3_on,
         kAddressF3 + kReadyAddress + kFunctionF3On + "PC> 00\nIF> A5\n" + kClockAnswer +
             kCommandF3On,
         kClockLines, 0},
        {"a macro report before the address's checksum: read, and the checksum behind it",
         Run::send_F3_on,
         "PC> 04 92\nIF> 5B 80 11 96\n" + kReadyAddress + kFunctionF3On + kReadyFunction,
         {kMacro011}},
        {"a macro report before the function's ready byte: read, and the ready byte behind it",
         Run::send_F3_on,
         kAddressF3 + kReadyAddress + kFunctionF3On + "PC> 00\nIF> 5B 80 11 55\n",
         {kMacro011}},
        {"after the interface's silence following 0xC3 the next poll is served",
         Run::send_F3_on,
         "PC> 04 92\nIF> 5A\nPC> C3\nPC> 04 92\nIF> +200 5A\nPC> C3\nIF> 03 02 66 62\n" +
             kCommandF3On,
         {kA1OnTask}},
    };
    for (const Case& c : cases) play(c);

    // House G, unit 1: address 56, and 04 + 56 = 5A.
    HOUSECODE = 7;
    play({"a checksum that looks like a poll is the checksum",
          Run::send_F3_on,
          "PC> 04 52\nIF> 56\nPC> 00\nIF> 55\nPC> 06 52\nIF> 58\nPC> 00\nIF> 55\n",
          {}});
}

TEST_F(ProtocolTranscript, CollisionsAreBoundedAndCountAsTheyWouldWhenPolling) {
    // The smallest upload: 01 announces a single byte, the mask, and no codes follow. It runs no
    // task, so six of them leave the log empty.
    const std::string refused_with_poll = "PC> 04 92\nIF> 5A\nPC> C3\nIF> 01 00\n";
    // The rows with 50 errors show both sides of the rule: a confirmed command takes the count
    // back to 0, while an address that got its checksum but no 55 leaves it at 50.
    const Case cases[] = {
        {"the sixth collision is served too, and the command waits for a calmer line",
         Run::send_F3_on,
         repeat(refused_with_poll, 6),
         {},
         0,
         CommandOutcome::line_busy},
        {"the 51st error met during a command ends the daemon", Run::send_F3_on,
         "PC> 04 92\nIF> A5\n" + kClockAnswer,
         plus(kClockLines, {"Too many errors from serial port. Exiting."}), 51,
         CommandOutcome::must_end, 50},
        {"noise waiting before a command is counted as the polling counts it",
         Run::send_F3_on,
         "IF> 41\n" + kCommandF3On.substr(0, kAddressF3.size()) + "PC> 00\n",
         {"Got data from port, not 0x5a: 65",
          "Didn't get 0x55 ok response from interface on send address."},
         1},
        {"errors count in a row: a code the interface confirmed ends the row",
         Run::send_F3_on,
         kCommandF3On,
         {},
         0,
         CommandOutcome::finished,
         50},
        {"an address the interface did not confirm does not",
         Run::send_F3_on,
         kAddressF3 + "PC> 00\n",
         {"Didn't get 0x55 ok response from interface on send address."},
         50,
         CommandOutcome::finished,
         50},
    };
    for (const Case& c : cases) play(c);
}

// Covers what an idle daemon reads. An odd byte and a power-fail request add to the error count, a
// complete upload clears it, and macro reports leave it as it was: the row that starts at 3 ends
// at 3. In F3 FF the tag is 7 and the address 0x3FF, since the top bit of F3 belongs to neither.
TEST_F(ProtocolTranscript, PollingAndThePowerFailRecovery) {
    const Case cases[] = {
        {"nothing waiting: nothing sent", Run::poll, "", {}},
        {"an upload with an address and On runs the unit's task",
         Run::poll,
         kPollA1On,
         {kA1OnTask}},
        {"an odd byte where a poll was due is counted, not answered",
         Run::poll,
         "IF> 5A 5A 41\n",
         {"Got data from port, not 0x5a: 65"},
         1},
        {"a power-fail request sets the clock and counts", Run::poll, "IF> A5\n" + kClockAnswer,
         kClockLines, 1},
        {"the clock message alone", Run::set_time, kClockAnswer, kClockLines},
        {"an upload taken whole ends a row of errors",
         Run::poll,
         kPollA1On,
         {kA1OnTask},
         0,
         CommandOutcome::finished,
         50},
        {"a poll where the length was due is answered again",
         Run::poll,
         "IF> 5A\nPC> C3\nIF> +900 5A\nPC> C3\nIF> 03 02 66 62\n",
         {kA1OnTask}},
        {"a poll sent before 0xC3 arrived is read past: the upload is right behind it",
         Run::poll,
         "IF> 5A\nPC> C3\nIF> 5A 5A 03 02 66 62\n",
         {kA1OnTask}},
        {"an upload that never comes does not hold the polling",
         Run::poll,
         "IF> 5A\nPC> C3\nIF> 5A\nPC> C3\nIF> 5A\nPC> C3\nIF> 5A\n",
         {}},
        {"a macro report is read whole, answered with nothing and counts no error",
         Run::poll,
         "IF> 5B 80 11\n",
         {kMacro011},
         3,
         CommandOutcome::finished,
         3},
        {"a macro run by a trigger, then a poll: the report, then the upload",
         Run::poll,
         "IF> 5B F3 FF 5A\nPC> C3\nIF> 03 02 66 62\n",
         {"The interface ran the macro at 0x3FF of its own memory (tag 7); what it switched is "
          "not reported.",
          kA1OnTask}},
        {"a report cut short is said and counts no error",
         Run::poll,
         "IF> 5B 80\n",
         {"Macro report of the interface cut short; nothing to do."}},
    };
    for (const Case& c : cases) play(c);
}

TEST_F(ProtocolTranscript, MacroReportsInARowNeverEndTheDaemon) {
    // Sixty reports with no other traffic between them: the interface's own
    // timers, one after another.
    Case c{"sixty macro reports", Run::poll, "", {}, 0};
    // Sixty is beyond the fifty errors that are tolerated, so the daemon would end if a report
    // counted as one.
    for (int i = 0; i < 60; ++i) {
        c.transcript += "IF> 5B 80 11\n";
        c.logged.push_back(kMacro011);
    }
    // The polling is called once for the whole script, so that one call has to read all sixty
    // reports for the transcript to be played through.
    play(c);
}

}  // namespace

namespace {

// Keeps the status replies the protocol code passes on.
class RecordedReplies final : public ProtocolObserver {
  public:
    std::vector<StatusReply> replies;
    // Stores a copy, so the replies can be counted after the exchange is over.
    void status_reply(const StatusReply& reply) override { replies.push_back(reply); }
};

// Adds nothing to the fixture; it gives the tests of the status exchange a suite name of their
// own.
class StatusExchange : public ProtocolTranscript {};

// A reply is learnt only if its fields are in range. In the good one, 38 is 56 seconds, 22 is 34
// minutes and 06 counts steps of two hours, so 12:34:56. Minutes therefore run to 119: 78 is 120
// and is refused, as is 3C, 60 seconds.
TEST_F(StatusExchange, OnlyAReplyThatIsAClockAndAHouseIsLearntAndTrafficIsServedFirst) {
    // 12:34:56 on day 300, house F (code 9), unit 1 on: a reply as the
    // interface gives it.
    const std::string good = "FF FF 38 22 06 2C 01 93 40 00 40 00 00 00";
    const struct {
        const char* rule;
        std::string transcript;
        // A count of replies, not a flag: true and false in the rows convert to 1 and 0. The last
        // row expects 2, one reply from the recovery's own exchange and one from the exchange that
        // was interrupted.
        std::size_t learnt;
        std::vector<std::string> logged;
    } cases[] = {
        {"a reply as the interface gives it", "PC> 8B\nIF> " + good + "\n", true, {}},
        {"traffic waiting when the pause ends is served before the request",
         "IF> +500 5A\nPC> C3\nIF> 03 02 66 62\nPC> 8B\nIF> " + good + "\n",
         true,
         {kA1OnTask}},
        {"a poll in place of the reply: served, then the status asked again",
         "PC> 8B\nIF> +300 5A\nPC> C3\nIF> 03 02 66 62\nPC> 8B\nIF> " + good + "\n",
         true,
         {kA1OnTask}},
        {"polls read as the reply are no reply",
         "PC> 8B\nIF> " + repeat("5A ", 14) + "\n",
         false,
         {"Status reply from the interface not understood, ignored: 5a 5a 5a 5a 5a 5a 5a 5a 5a "
          "5a 5a 5a 5a 5a"}},
        {"seconds past 59",
         "PC> 8B\nIF> FF FF 3C 22 06 2C 01 93 40 00 40 00 00 00\n",
         false,
         {"Status reply from the interface not understood, ignored: ff ff 3c 22 06 2c 01 93 40 "
          "00 40 00 00 00"}},
        {"minutes past two hours",
         "PC> 8B\nIF> FF FF 38 78 06 2C 01 93 40 00 40 00 00 00\n",
         false,
         {"Status reply from the interface not understood, ignored: ff ff 38 78 06 2c 01 93 40 "
          "00 40 00 00 00"}},
        {"a day of the year past 365",
         "PC> 8B\nIF> FF FF 38 22 06 6E 81 93 40 00 40 00 00 00\n",
         false,
         {"Status reply from the interface not understood, ignored: ff ff 38 22 06 6e 81 93 40 "
          "00 40 00 00 00"}},
        {"a reply cut short is not learnt, and says nothing",
         "PC> 8B\nIF> FF FF 38 22\n",
         false,
         {}},
        // The recovery's own exchange only asks: it drains what waits, so a
        // device stuck between traffic and power failures cannot nest
        // exchanges without end.
        {"a power failure behind a poll: the clock, then an exchange that only asks",
         "IF> +500 5A A5\nPC> 9B 00 00 00 00 01 90\nIF> 91\nIF> +1500 5A A5\nPC> 8B\nIF> " + good +
             "\nPC> 8B\nIF> " + good + "\n",
         2, kClockLines},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        clear_log();
        reset_x10_state();
        RecordedReplies recorded;
        // The observer is a local object, so it is taken out again below, before the end of this
        // pass destroys it.
        observe_protocol(&recorded);
        ScriptedEnv line(c.transcript);
        use_env(line);
        x10.sport = 3;
        // The pause at the start of the exchange runs on the virtual clock, so bytes due after 500
        // ms arrive before the request 8B goes out.
        status();
        run_all_tasks_now();
        use_env(system_env());
        observe_protocol(nullptr);
        EXPECT_TRUE(line.played_through()) << line.problem() << "\nPC wrote: " << line.written();
        EXPECT_EQ(recorded.replies.size(), c.learnt);
        EXPECT_EQ(messages(), c.logged);
    }
}

TEST_F(StatusExchange, TheFiftyFirstErrorMetInsideItEndsTheDaemonAtItsNextPoll) {
    const std::string good = "FF FF 38 22 06 2C 01 93 40 00 40 00 00 00";
    // SetUp has just reset the state, so the count can be set directly. The A5 in the script is
    // the 51st error.
    x10.serialerrors = 50;
    ScriptedEnv line("IF> +500 5A A5\nPC> 9B 00 00 00 00 01 90\nIF> 91\nPC> 8B\nIF> " + good +
                     "\nPC> 8B\nIF> " + good + "\n");
    use_env(line);
    x10.sport = 3;
    status();
    // The script holds nothing for this call: the count alone makes it return false and log the
    // last line. The exchange before it still ran to its end, with both requests answered.
    const bool goes_on = poll_serialport();
    use_env(system_env());
    EXPECT_TRUE(line.played_through()) << line.problem() << "\nPC wrote: " << line.written();
    EXPECT_FALSE(goes_on);
    EXPECT_EQ(messages(), plus(kClockLines, {"Too many errors from serial port. Exiting."}));
}

}  // namespace
