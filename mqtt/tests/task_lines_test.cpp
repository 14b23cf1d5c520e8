// The task lines that print-config offers for the daemon's configuration.

#include "task_lines.h"

#include <gtest/gtest.h>

namespace ombrelay_mqtt {
namespace {

// An unquoted path with a space or a semicolon would fall apart when the shell runs the printed
// line. A single quote can't stand inside single quotes, so /tmp/it's closes them, adds \' and
// opens them again. The empty text becomes '' because otherwise the argument would vanish.
TEST(TaskLines, ShellWordsAreQuotedWhenTheyMustBe) {
    const struct {
        const char* text;
        const char* word;
    } cases[] = {
        {"/usr/bin/ombrelay-mqtt", "/usr/bin/ombrelay-mqtt"},
        {"/etc/ombrelay/ombrelay.cfg", "/etc/ombrelay/ombrelay.cfg"},
        {"/home/me/my config.cfg", "'/home/me/my config.cfg'"},
        {"/tmp/a;rm -rf x", "'/tmp/a;rm -rf x'"},
        {"/tmp/it's", "'/tmp/it'\\''s'"},
        {"/tmp/$HOME", "'/tmp/$HOME'"},
        {"", "''"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell_word(c.text), c.word) << c.text;
}

TEST(TaskLines, TwoLinesForEachUnitInOrder) {
    UnitSet units;
    // Added as 7, then 2, while the lines expected below start with 2: unit order counts, not the
    // order of adding.
    units.set(7).set(2);
    EXPECT_EQ(
        task_lines("/usr/bin/ombrelay-mqtt", "/etc/ombrelay/ombrelay.cfg", units),
        "control2on = /usr/bin/ombrelay-mqtt --config /etc/ombrelay/ombrelay.cfg publish 2 ON\n"
        "control2off = /usr/bin/ombrelay-mqtt --config /etc/ombrelay/ombrelay.cfg publish 2 OFF\n"
        "control7on = /usr/bin/ombrelay-mqtt --config /etc/ombrelay/ombrelay.cfg publish 7 ON\n"
        "control7off = /usr/bin/ombrelay-mqtt --config /etc/ombrelay/ombrelay.cfg publish 7 OFF\n");
}

}  // namespace
}  // namespace ombrelay_mqtt
