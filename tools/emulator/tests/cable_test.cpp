// Pulling the cable and plugging it in again: the PC's port hangs up, a new
// port appears, and a stable link follows it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "pc_port.h"
#include "x10emu/interface.h"

namespace x10emu::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A fresh directory for the link, removed at the end.
class LinkFolder {
  public:
    // mkdtemp overwrites the X's in place, so it needs a writable string, and path_ is taken only
    // after the call.
    LinkFolder() {
        std::string pattern = (fs::temp_directory_path() / "x10emu-link-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
        path_ = pattern;
    }
    ~LinkFolder() { fs::remove_all(path_); }
    fs::path link() const { return path_ / "serial-port"; }

  private:
    fs::path path_;
};

// Two codes first leave F2 on and six bytes received. The test then unplugs and checks that the
// unit state, the byte record and a pending upload outlive the port, while the link is removed.
TEST(Cable, UnplugHangsUpThePcsPortAndKeepsTheDevicesState) {
    LinkFolder folder;
    Settings settings = fast_settings();
    settings.link_path = folder.link().string();
    Interface emulator(settings);
    ASSERT_EQ(fs::read_symlink(folder.link()), emulator.port_path());
    PcPort port(settings.link_path);
    ASSERT_NO_FATAL_FAILURE(send_code(port, 0x04, 0x9E));  // F2
    ASSERT_NO_FATAL_FAILURE(send_code(port, 0x06, 0x92));  // F on
    ASSERT_TRUE(emulator.wait_for_report("F2 on", kPatience));

    emulator.unplug();
    EXPECT_FALSE(emulator.plugged());
    EXPECT_TRUE(port.hangs_up());
    EXPECT_FALSE(fs::is_symlink(folder.link())) << "the by-id name goes with the adapter";
    // With no port to announce it on, the event has to stay queued, which uploads_pending()
    // confirms below.
    emulator.inject_event('A', {1}, Function::on);
    emulator.unplug();  // twice is harmless

    EXPECT_EQ(emulator.unit_on('F', 2), true);
    EXPECT_TRUE(emulator.uploads_pending());
    // Three bytes for each of the two codes: header, code and the 0x00 acknowledgement.
    EXPECT_EQ(emulator.received().size(), 6u) << "the records stay";
}

TEST(Cable, ReplugServesANewPortBehindTheSameLink) {
    LinkFolder folder;
    Settings settings = fast_settings();
    settings.link_path = folder.link().string();
    Interface emulator(settings);
    // Once with the cable pulled first, once plugged straight over the old port.
    for (const bool unplug_first : {true, false}) {
        SCOPED_TRACE(unplug_first ? "after unplug" : "while plugged");
        PcPort old_port(settings.link_path);
        if (unplug_first) emulator.unplug();
        // Queued before replug() in both rounds, so the upload has to survive the change of port.
        // Its first byte, 0x02, counts the two bytes that follow.
        emulator.inject_upload({0x02, 0x00, 0x66});

        const std::string path = emulator.replug();
        EXPECT_TRUE(emulator.plugged());
        EXPECT_EQ(emulator.port_path(), path);
        EXPECT_EQ(fs::read_symlink(folder.link()), path);
        EXPECT_TRUE(old_port.hangs_up());

        // Opened through the link and not through the returned path, so the exchange also proves
        // where the link leads.
        PcPort port(settings.link_path);
        EXPECT_EQ(port.read(1), Bytes{0x5A}) << "traffic queued meanwhile is announced";
        port.write({0xC3});
        EXPECT_EQ(port.read(3), (Bytes{0x02, 0x00, 0x66}));
        ASSERT_NO_FATAL_FAILURE(send_code(port, 0x04, 0x9E));
    }
}

TEST(Cable, TheLinkGoesWhenTheEmulatorEnds) {
    LinkFolder folder;
    Settings settings = fast_settings();
    settings.link_path = folder.link().string();
    {
        // The inner scope destroys the emulator while the folder still exists, so the last check
        // sees the link removed by the emulator and not by LinkFolder.
        Interface emulator(settings);
        ASSERT_TRUE(fs::is_symlink(folder.link()));
    }
    EXPECT_FALSE(fs::is_symlink(folder.link()));
}

}  // namespace
}  // namespace x10emu::testing
