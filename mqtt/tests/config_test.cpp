// The bridge's settings from the daemon's configuration file, which the
// bridge only reads and the daemon may rewrite.

#include "config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "bridge_config.h"
#include "config/settings.h"
#include "support/test_support.h"

namespace ombrelay_mqtt {
namespace {

using namespace testing_support;

Lookup lookup_in(const std::map<std::string, std::string>& values) {
    return [values](const std::string& key) -> std::optional<std::string> {
        const auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(BridgeConfig, DefaultsWhenTheFileHasNoSettings) {
    std::string why;
    const std::optional<BridgeConfig> config = settings_from(lookup_in({}), why);
    ASSERT_TRUE(config) << why;
    EXPECT_EQ(config->scan_directory, ".");
    EXPECT_EQ(config->house, 'F');
    EXPECT_EQ(config->host, "localhost");
    EXPECT_EQ(config->port, 1883);
    EXPECT_EQ(config->prefix, "ombrelay");
    EXPECT_EQ(config->user, "");
    EXPECT_EQ(config->password_file, "");
    EXPECT_EQ(config->discovery, "homeassistant");
    EXPECT_EQ(config->units.count(), 16u);
    EXPECT_FALSE(config->units.test(0));
    EXPECT_EQ(config->component, Component::light);
}

TEST(BridgeConfig, EverySettingIsTaken) {
    std::string why;
    const std::optional<BridgeConfig> config =
        settings_from(lookup_in({{"SCANDIRECTORY", "/var/spool/ombrelay"},
                                 {"HOUSECODE", "b"},
                                 {"MQTT_HOST", "broker.lan"},
                                 {"MQTT_PORT", "8883"},
                                 {"MQTT_PREFIX", "home/x10"},
                                 {"MQTT_USER", "relay"},
                                 {"MQTT_PASSWORD_FILE", "/etc/ombrelay/mqtt.secret"},
                                 {"MQTT_DISCOVERY", "ha"},
                                 {"MQTT_UNITS", "1-4,7"},
                                 {"MQTT_COMPONENT", "Switch"}}),
                      why);
    ASSERT_TRUE(config) << why;
    EXPECT_EQ(config->scan_directory, "/var/spool/ombrelay");
    EXPECT_EQ(config->house, 'B');
    EXPECT_EQ(config->host, "broker.lan");
    EXPECT_EQ(config->port, 8883);
    EXPECT_EQ(config->prefix, "home/x10");
    EXPECT_EQ(config->user, "relay");
    EXPECT_EQ(config->password_file, "/etc/ombrelay/mqtt.secret");
    EXPECT_EQ(config->discovery, "ha");
    EXPECT_EQ(config->units.to_ulong(), 0b10011110ul);
    EXPECT_EQ(config->component, Component::switch_);
}

TEST(BridgeConfig, DiscoveryOffInAnyCase) {
    std::string why;
    EXPECT_EQ(settings_from(lookup_in({{"MQTT_DISCOVERY", "OFF"}}), why)->discovery, "");
}

TEST(BridgeConfig, UnusableValuesAreRefusedNamingTheKey) {
    const struct {
        const char* key;
        const char* value;
    } cases[] = {
        {"HOUSECODE", "Q"},
        {"HOUSECODE", ""},
        {"MQTT_HOST", ""},
        {"MQTT_PORT", "0"},
        {"MQTT_PORT", "http"},
        {"MQTT_PREFIX", ""},
        {"MQTT_PREFIX", "x10/#"},
        {"MQTT_PREFIX", "x10/"},
        {"MQTT_DISCOVERY", "ha/+"},
        {"MQTT_UNITS", ""},
        {"MQTT_UNITS", "1-20"},
        {"MQTT_COMPONENT", "fan"},
        {"MQTT_PASSWORD_FILE", "/etc/ombrelay/mqtt.secret"},  // without MQTT_USER
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(settings_from(lookup_in({{c.key, c.value}}), why)) << c.key << " " << c.value;
        EXPECT_NE(why.find(c.key), std::string::npos) << why;
    }
}

class ConfigFile : public LoggingFolderTest {};

TEST_F(ConfigFile, ReadWithTheDaemonsLookupRules) {
    write_file(dir / "ombrelay.cfg",
               "# the daemon's settings\r\n"
               "  housecode = g  \r\n"
               "mqtt_host=broker.lan\n"
               "MQTT_PORT = 1884\r"
               "MQTT_PORT = 1999\r\n"
               "MQTT_UNITS = 3, 5-6");  // no line end after the last line
    std::string why;
    const std::optional<BridgeConfig> config = load_config("ombrelay.cfg", why);
    ASSERT_TRUE(config) << why;
    EXPECT_EQ(config->house, 'G');
    EXPECT_EQ(config->host, "broker.lan");
    EXPECT_EQ(config->port, 1884);
    EXPECT_EQ(config->units.to_ulong(), 0b1101000ul);
}

TEST_F(ConfigFile, MissingFileIsReportedAndNotCreated) {
    std::string why;
    EXPECT_FALSE(load_config("absent.cfg", why));
    EXPECT_NE(why.find("'absent.cfg': No such file or directory"), std::string::npos) << why;
    EXPECT_FALSE(std::filesystem::exists(dir / "absent.cfg"));
    EXPECT_TRUE(messages().empty()) << "nothing for the daemon's log";
}

TEST_F(ConfigFile, ReadingNeverChangesTheFile) {
    const std::string text = "PORT = COM1\r\nMQTT_UNITS = 2\r\n";  // no SCANDIRECTORY, no HOUSECODE
    write_file(dir / "ombrelay.cfg", text);
    std::string why;
    ASSERT_TRUE(load_config("ombrelay.cfg", why)) << why;
    EXPECT_EQ(read_file(dir / "ombrelay.cfg"), text);
}

TEST_F(ConfigFile, DaemonRewriteKeepsTheBridgeLinesUnchanged) {
    const std::string bridge_lines =
        "MQTT_HOST = broker.lan\r\n"
        "  mqtt_port=1884   \r\n"
        "MQTT_PREFIX   =   home/x10\r\n"
        "MQTT_USER = relay\r\n"
        "MQTT_PASSWORD_FILE = /etc/ombrelay/mqtt.secret\r\n"
        "MQTT_DISCOVERY = off\r\n"
        "MQTT_UNITS = 1-4,7\r\n"
        "MQTT_COMPONENT = switch\r\n";
    // No PORT and no HOUSECODE: the daemon adds them at start-up.
    write_file(dir / "ombrelay.cfg", "SCANDIRECTORY = scan\r\n" + bridge_lines);
    std::string why;
    const std::optional<BridgeConfig> before = load_config("ombrelay.cfg", why);
    ASSERT_TRUE(before) << why;

    CFGFILE = "ombrelay.cfg";
    ASSERT_TRUE(read_cfg());
    CFGFILE = "ombrelay.cfg";

    const std::string after_text = read_file(dir / "ombrelay.cfg");
    EXPECT_EQ(after_text,
              "SCANDIRECTORY = scan\r\n" + bridge_lines + "PORT  =  COM2\r\nHOUSECODE  =  F\r\n");
    const std::optional<BridgeConfig> after = load_config("ombrelay.cfg", why);
    ASSERT_TRUE(after) << why;
    EXPECT_EQ(after->host, before->host);
    EXPECT_EQ(after->port, 1884);
    EXPECT_EQ(after->prefix, "home/x10");
    EXPECT_EQ(after->discovery, "");
    EXPECT_EQ(after->units, before->units);
    EXPECT_EQ(after->component, Component::switch_);
}

TEST_F(ConfigFile, PasswordIsTheFirstLineWithoutItsLineEnd) {
    const struct {
        const char* text;
        const char* password;
    } cases[] = {
        {"s3cret\n", "s3cret"},
        {"s3cret\r\nsecond line\n", "s3cret"},
        {"s3cret", "s3cret"},
        {"with space \n", "with space "},
        {"", ""},
    };
    for (const auto& c : cases) {
        write_file(dir / "secret", c.text);
        chmod((dir / "secret").c_str(), 0600);
        std::string why;
        std::string warning;
        EXPECT_EQ(read_password("secret", why, warning), std::optional<std::string>(c.password));
        EXPECT_EQ(warning, "");
    }
}

TEST_F(ConfigFile, PasswordFileProblemsAreNamed) {
    std::string why;
    std::string warning;
    EXPECT_FALSE(read_password("absent", why, warning));
    EXPECT_NE(why.find("'absent': No such file or directory"), std::string::npos) << why;

    write_file(dir / "open", "pw\n");
    chmod((dir / "open").c_str(), 0644);
    EXPECT_EQ(read_password("open", why, warning), std::optional<std::string>("pw"));
    EXPECT_NE(warning.find("any user"), std::string::npos) << warning;
}

}  // namespace
}  // namespace ombrelay_mqtt
