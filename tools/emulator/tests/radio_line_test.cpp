// The radio receiver's serial line from the PC's side: what the PC sends,
// noise, and the cable pulled and plugged in again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "pc_port.h"
#include "x10emu/radio_receiver.h"

namespace x10emu::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A byte the tests write after the receiver's answer to mark its end.
constexpr std::uint8_t kMarker = 0xEE;

const RadioPress kA1On{'A', 1, RadioFunction::on};
// The second byte is the complement of the first and the fourth that of the third: 0x60 ^ 0x9F and
// 0x00 ^ 0xFF both give 0xFF.
const Bytes kA1OnFrame{0x60, 0x9F, 0x00, 0xFF};

// Writes `question` and returns every byte the receiver answered: once it
// has recorded the question its answer is on its way, so a marker sent after
// that closes the answer.
Bytes answer_to(RadioReceiver& receiver, PcPort& port, const Bytes& question) {
    port.write(question);
    // The count is held against this question alone, so the helper needs a receiver that has
    // recorded nothing yet; older bytes in the record could end the wait early and let the marker
    // overtake the answer.
    EXPECT_TRUE(receiver.wait_for(
        [&](const Bytes& received) { return received.size() >= question.size(); }, kPatience));
    receiver.send_raw({kMarker});
    // The marker is left out of the result, so a silent receiver gives an empty answer. If the
    // marker never comes, two 0xFF bytes stand in; no case expects them, so a timeout can't pass
    // for silence.
    return port.read_until(kMarker).value_or(Bytes{0xFF, 0xFF});
}

TEST(RadioLine, OnlyTheProbeIsAnsweredAndWhatThePcSendsIsRecorded) {
    const struct {
        const char* what;
        RadioModel model;
        bool answers_probe;
        Bytes question;
        Bytes answer;
    } cases[] = {
        {"the probe gets its second byte back", RadioModel::w800, true, {0xF0, 0x29}, {0x29}},
        {"a unit that never answers", RadioModel::w800, false, {0xF0, 0x29}, {}},
        {"the 5-byte receiver never answers", RadioModel::mr26, true, {0xF0, 0x29}, {}},
        {"0x29 alone is no probe", RadioModel::w800, true, {0x29}, {}},
        {"a probe after a lone 0xF0", RadioModel::w800, true, {0xF0, 0xF0, 0x29}, {0x29}},
        {"0xF0 0x00 0x29 is no probe", RadioModel::w800, true, {0xF0, 0x00, 0x29}, {}},
        {"anything else gets nothing", RadioModel::w800, true, {0x8B, 0x00, 0xC3, 0x04, 0x9E}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RadioSettings settings;
        settings.model = c.model;
        settings.answers_probe = c.answers_probe;
        RadioReceiver receiver(settings);
        PcPort port(receiver.port_path());

        EXPECT_EQ(answer_to(receiver, port, c.question), c.answer);
        EXPECT_EQ(receiver.received(), c.question);
        // The length comes from the returned frame because it depends on the model: four bytes, or
        // five on the 5-byte receiver.
        const Bytes frame = receiver.press_once(kA1On);
        EXPECT_EQ(port.read(frame.size()), frame) << "the receiver carries on as before";
    }
}

TEST(RadioLine, NoiseIsRepeatableFromItsSeedAndReachesThePcAsWritten) {
    RadioSettings settings;
    settings.paced = false;
    RadioReceiver receiver(settings);
    RadioReceiver twin(settings);
    // The seed changes only after `receiver` and `twin` are built, so those two share the default
    // one. The last check needs that default to differ from 2.
    settings.noise_seed = 2;
    RadioReceiver other(settings);
    PcPort port(receiver.port_path());

    const Bytes noise = receiver.send_noise(64);
    ASSERT_EQ(noise.size(), 64u);
    EXPECT_EQ(port.read(64), noise);
    EXPECT_EQ(twin.send_noise(64), noise);
    EXPECT_NE(other.send_noise(64), noise);
}

// A fresh directory for the link, removed at the end.
class LinkFolder {
  public:
    LinkFolder() {
        std::string pattern = (fs::temp_directory_path() / "x10emu-radio-XXXXXX").string();
        // mkdtemp replaces the X's in place, hence the writable buffer. ADD_FAILURE is used
        // because the ASSERT macros return from the function, which a constructor does not allow.
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
        path_ = pattern;
    }
    ~LinkFolder() { fs::remove_all(path_); }
    fs::path link() const { return path_ / "radio"; }

  private:
    fs::path path_;
};

TEST(RadioLine, UnplugHangsUpThePortAndReplugServesANewOneBehindTheLink) {
    // Declared before the receiver's inner scope, so the directory still exists when the last
    // check looks for a link left behind.
    LinkFolder folder;
    RadioSettings settings;
    settings.paced = false;
    settings.link_path = folder.link().string();
    {
        RadioReceiver receiver(settings);
        ASSERT_EQ(fs::read_symlink(folder.link()), receiver.port_path());
        PcPort old_port(settings.link_path);

        receiver.unplug();
        EXPECT_FALSE(receiver.plugged());
        EXPECT_TRUE(old_port.hangs_up());
        EXPECT_FALSE(fs::is_symlink(folder.link())) << "the by-id name goes with the adapter";
        receiver.press_once(kA1On);
        // The press has to be over before the replug, or some of its bytes could still go to the
        // new port. The read further down would then begin with A1 on instead of the B2 frame.
        ASSERT_TRUE(receiver.wait_until_sent(kPatience));
        receiver.unplug();  // twice is harmless

        const std::string path = receiver.replug();
        EXPECT_TRUE(receiver.plugged());
        EXPECT_EQ(receiver.port_path(), path);
        EXPECT_EQ(fs::read_symlink(folder.link()), path);
        PcPort port(settings.link_path);
        const Bytes frame = receiver.press_once({'B', 2, RadioFunction::off});
        EXPECT_EQ(port.read(frame.size()), frame) << "what was heard unplugged is lost";

        const std::string next = receiver.replug();
        EXPECT_NE(next, path);
        EXPECT_TRUE(port.hangs_up()) << "plugged again straight over the old port";
        PcPort next_port(settings.link_path);
        receiver.press_once(kA1On);
        // Compared with the bytes written out above, not with what press_once returns, so a frame
        // that is wrong in both places is noticed.
        EXPECT_EQ(next_port.read(4), kA1OnFrame);
    }
    EXPECT_FALSE(fs::is_symlink(folder.link())) << "the link goes when the receiver ends";
}

}  // namespace
}  // namespace x10emu::testing
