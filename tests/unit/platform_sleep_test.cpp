/*
 * Checks that os_sleep resumes after interruptions: a pause of 200 ms must last at least that long
 * while a timer fires every 50 ms.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <chrono>

#include "platform/os.h"

namespace {

void ignore_alarm(int) {}

TEST(Sleep, ASignalDoesNotCutThePauseShort) {
    struct sigaction action {};
    action.sa_handler = ignore_alarm;  // no SA_RESTART: the signal interrupts
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    // Three signals arrive during the pause.
    const itimerval timer{{0, 50000}, {0, 50000}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(os_sleep(200), 0u);
    const auto slept = std::chrono::steady_clock::now() - start;

    // A zeroed timer is disarmed. This comes before the old handler returns, since SIGALRM ends a
    // process by default.
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    EXPECT_GE(slept, std::chrono::milliseconds(200));
}

}  // namespace
