// The bridge's settings from the daemon's configuration file, which the
// bridge only reads and the daemon may rewrite.

#include "config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "bridge_config.h"
#include "config/settings.h"
#include "daemon/daemon_settings.h"
#include "support/test_support.h"

namespace ombrelay_mqtt {
namespace {

using namespace testing_support;

// The expected sets are written in the settings' own notation, with F as the house of bare
// numbers. The text has to be a valid list, since the result is dereferenced at once.
UnitSet list(const char* text) {
    std::string why;
    return *parse_unit_list(text, 'F', why);
}

// Takes the place of the configuration file. A key that is not in the map counts as not set, which
// is different from a key set to an empty value: without HOUSECODE the house is F, while an empty
// HOUSECODE is refused. The map is captured by value, so the lookup outlives the temporary it is
// made from.
Lookup lookup_in(const std::map<std::string, std::string>& values) {
    return [values](const std::string& key) -> std::optional<std::string> {
        const auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

// An empty lookup is a valid configuration: no setting is compulsory. With no unit list the whole
// of the default house is bridged, and its events are reported too.
TEST(BridgeConfig, DefaultsWhenTheFileHasNoSettings) {
    std::string why;
    const std::optional<BridgeConfig> config = settings_from(lookup_in({}), why);
    ASSERT_TRUE(config) << why;
    EXPECT_EQ(config->socket, "");
    EXPECT_EQ(config->house, 'F');
    EXPECT_EQ(config->host, "localhost");
    EXPECT_EQ(config->port, 1883);
    EXPECT_EQ(config->prefix, "ombrelay");
    EXPECT_EQ(config->user, "");
    EXPECT_EQ(config->password_file, "");
    EXPECT_EQ(config->discovery, "homeassistant");
    EXPECT_EQ(config->units, whole_house('F'));
    EXPECT_EQ(config->events, whole_house('F'));
    EXPECT_TRUE(config->dimmers.empty());
    EXPECT_TRUE(config->preset.empty());
    EXPECT_EQ(config->component, Component::light);
}

// Each value differs from its default, so a setting that was read but not taken over would show.
TEST(BridgeConfig, EverySettingIsTaken) {
    std::string why;
    const std::optional<BridgeConfig> config =
        settings_from(lookup_in({{"SOCKET", "/run/ombrelay/ombrelay.sock"},
                                 {"HOUSECODE", "b"},
                                 {"MQTT_HOST", "broker.lan"},
                                 {"MQTT_PORT", "8883"},
                                 {"MQTT_PREFIX", "home/x10"},
                                 {"MQTT_USER", "relay"},
                                 {"MQTT_PASSWORD_FILE", "/etc/ombrelay/mqtt.secret"},
                                 {"MQTT_DISCOVERY", "ha"},
                                 {"MQTT_UNITS", "1-4,7"},
                                 {"MQTT_DIMMERS", "2,C1"},
                                 {"MQTT_PRESET", "A5-6"},
                                 {"MQTT_EVENTS", "D1-2"},
                                 {"MQTT_COMPONENT", "Switch"}}),
                      why);
    ASSERT_TRUE(config) << why;
    EXPECT_EQ(config->socket, "/run/ombrelay/ombrelay.sock");
    // The house code is given as a small letter and stored as a capital, which the unit lists
    // below build on.
    EXPECT_EQ(config->house, 'B');
    EXPECT_EQ(config->host, "broker.lan");
    EXPECT_EQ(config->port, 8883);
    EXPECT_EQ(config->prefix, "home/x10");
    EXPECT_EQ(config->user, "relay");
    EXPECT_EQ(config->password_file, "/etc/ombrelay/mqtt.secret");
    EXPECT_EQ(config->discovery, "ha");
    // Bare numbers are units of HOUSECODE; dimmers and preset units are
    // bridged whether MQTT_UNITS names them or not.
    EXPECT_EQ(config->units, list("A5-6,B1-4,B7,C1"));
    // The bare 2 becomes B2 through HOUSECODE, while C1 keeps the house it names.
    EXPECT_EQ(config->dimmers, list("B2,C1"));
    EXPECT_EQ(config->preset, list("A5-6"));
    // Events cover all the bridged units and add those of MQTT_EVENTS: D1-2 is in this set but not
    // in the units above.
    EXPECT_EQ(config->events, list("A5-6,B1-4,B7,C1,D1-2"));
    EXPECT_EQ(config->kind_of({'B', 2}), UnitKind::dimmer);
    EXPECT_EQ(config->kind_of({'A', 6}), UnitKind::preset);
    // B3 is bridged through MQTT_UNITS but is in neither the dimmers nor the preset units, so it
    // can only be switched.
    EXPECT_EQ(config->kind_of({'B', 3}), UnitKind::switch_only);
    EXPECT_EQ(config->component, Component::switch_);
}

// With only MQTT_UNITS set, no other list adds anything: 1-4,7 in house G gives five units, and
// the events are the same five.
TEST(BridgeConfig, TodaysUnitListsKeepTheirMeaning) {
    std::string why;
    const std::optional<BridgeConfig> config =
        settings_from(lookup_in({{"HOUSECODE", "G"}, {"MQTT_UNITS", "1-4,7"}}), why);
    ASSERT_TRUE(config) << why;
    EXPECT_EQ(config->units, list("G1-4,G7"));
    EXPECT_EQ(config->events, config->units);
}

// LAMPS, PRESETS and APPLIANCES decide the kind of a unit along with the bridge's own lists. F1,
// named in none of them, falls back to a unit that is only switched.
TEST(BridgeConfig, EntityKindsComeFromTheModuleKindsTheDaemonReads) {
    std::string why;
    std::vector<std::string> notes;
    const std::optional<BridgeConfig> config = settings_from(lookup_in({{"MQTT_UNITS", "1-4"},
                                                                        {"MQTT_DIMMERS", "2"},
                                                                        {"LAMPS", "F3"},
                                                                        {"PRESETS", "F4"},
                                                                        {"APPLIANCES", "F2"}}),
                                                             why, &notes);
    ASSERT_TRUE(config) << why;
    EXPECT_EQ(config->kind_of({'F', 1}), UnitKind::switch_only);
    // F2 is in both APPLIANCES and MQTT_DIMMERS. The appliance wins, so F2 is missing from the
    // dimmable units below too.
    EXPECT_EQ(config->kind_of({'F', 2}), UnitKind::switch_only) << "APPLIANCES comes first";
    EXPECT_EQ(config->kind_of({'F', 3}), UnitKind::dimmer);
    EXPECT_EQ(config->kind_of({'F', 4}), UnitKind::preset);
    EXPECT_EQ(config->dimmable(), list("F3-4"));
    // The contradiction is settled and not refused: the configuration is still returned, with
    // exactly one note about it.
    EXPECT_EQ(notes,
              (std::vector<std::string>{
                  "APPLIANCES and MQTT_DIMMERS both name F2: it is taken as an appliance."}));
}

// Sensors that cannot be heard are no error. The configuration stays valid with an empty sensor
// list, and a note gives the reason. A port without RFRECEIVER counts as a receiver that hears
// sensors, as the first case shows, and a receiver that cannot hear them draws no note when none
// is listed, as the last one shows.
TEST(BridgeConfig, SensorsAreTakenOnlyWhereAReceiverCanHearThem) {
    const struct {
        std::map<std::string, std::string> values;
        std::size_t sensors;
        const char* note;
    } cases[] = {
        {{{"RFPORT", "/dev/ttyUSB1"}, {"RFSENSORS", "0x79:door, 0x2a:keychain"}}, 2, nullptr},
        {{{"RFPORT", "/dev/ttyUSB1"}, {"RFRECEIVER", "w800"}, {"RFSENSORS", "0x79:door"}},
         1,
         nullptr},
        {{{"RFPORT", "/dev/ttyUSB1"}, {"RFRECEIVER", "mr26"}, {"RFSENSORS", "0x79:door"}},
         0,
         "RFSENSORS lists 1 sensor but an MR26A receiver cannot hear security sensors: no sensor "
         "is announced."},
        {{{"RFSENSORS", "0x79:door, 0x2a:keychain"}},
         0,
         "RFSENSORS lists 2 sensors but RFPORT names no radio receiver: no sensor is announced."},
        {{{"RFPORT", "/dev/ttyUSB1"}, {"RFRECEIVER", "mr26"}}, 0, nullptr},
    };
    for (const auto& c : cases) {
        std::string why;
        std::vector<std::string> notes;
        const std::optional<BridgeConfig> config = settings_from(lookup_in(c.values), why, &notes);
        ASSERT_TRUE(config) << why;
        EXPECT_EQ(config->sensors.size(), c.sensors);
        // A null note stands for an empty list, so a note that nobody expected fails the test as
        // well.
        EXPECT_EQ(notes, c.note ? std::vector<std::string>{c.note} : std::vector<std::string>{});
    }
}

// Discovery turned off is stored as an empty prefix, so an empty string here means "announce
// nothing" and not "use the default".
TEST(BridgeConfig, DiscoveryOffInAnyCase) {
    std::string why;
    EXPECT_EQ(settings_from(lookup_in({{"MQTT_DISCOVERY", "OFF"}}), why)->discovery, "");
}

// Each case sets a single key and leaves the others at their defaults, so the refusal can come
// from that key alone. Among the lists, 1-20 and 17 go past unit 16, A1-B2 spans two houses, and
// 3-1 runs backwards. The prefixes fail on a wildcard, a slash at the end or being empty.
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
        {"MQTT_UNITS", "A1-B2"},
        {"MQTT_DIMMERS", "3-1"},
        {"MQTT_PRESET", "X1"},
        {"MQTT_EVENTS", "17"},
        {"MQTT_COMPONENT", "fan"},
        {"MQTT_PASSWORD_FILE", "/etc/ombrelay/mqtt.secret"},  // without MQTT_USER
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(settings_from(lookup_in({{c.key, c.value}}), why)) << c.key << " " << c.value;
        // The reason has to name the key, as it is all the user gets to find the line in the file.
        EXPECT_NE(why.find(c.key), std::string::npos) << why;
    }
    std::string why;
    // Each value is valid by itself; only together do they clash. B1 and b1 are the same unit, and
    // the 3 in the first list does no harm.
    EXPECT_FALSE(settings_from(lookup_in({{"MQTT_DIMMERS", "3,B1"}, {"MQTT_PRESET", "b1"}}), why));
    EXPECT_EQ(why, "MQTT_DIMMERS and MQTT_PRESET both name B1: a unit dims one way or the other");
}

// The tests write through `dir` but read by bare file name, so they depend on the test's folder
// being the current one.
class ConfigFile : public LoggingFolderTest {};

// One file holds the irregular forms the lookup has to bear: blanks around key and value, a key in
// small letters, no blanks at the equals sign, and lines ended by CR LF, by LF or by CR alone. Of
// the two MQTT_PORT lines the first counts, so the port is 1884 and not 1999.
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
    EXPECT_EQ(config->units, list("G3,G5-6"));
}

// The failure is told through `why` alone: the bridge must neither create the file nor write to
// the daemon's log.
TEST_F(ConfigFile, MissingFileIsReportedAndNotCreated) {
    std::string why;
    EXPECT_FALSE(load_config("absent.cfg", why));
    EXPECT_NE(why.find("'absent.cfg': No such file or directory"), std::string::npos) << why;
    EXPECT_FALSE(std::filesystem::exists(dir / "absent.cfg"));
    EXPECT_TRUE(messages().empty()) << "nothing for the daemon's log";
}

// The text lacks keys that the daemon would add to the file by itself. The bridge fills in
// defaults in memory only, so the file must be the same byte for byte.
TEST_F(ConfigFile, ReadingNeverChangesTheFile) {
    const std::string text = "PORT = COM1\r\nMQTT_UNITS = 2\r\n";  // no SOCKET, no HOUSECODE
    write_file(dir / "ombrelay.cfg", text);
    std::string why;
    ASSERT_TRUE(load_config("ombrelay.cfg", why)) << why;
    EXPECT_EQ(read_file(dir / "ombrelay.cfg"), text);
}

// The lines are spaced unevenly on purpose, so that a daemon that wrote them out again in its own
// form would be found out.
TEST_F(ConfigFile, DaemonRewriteKeepsTheBridgeLinesUnchanged) {
    const std::string bridge_lines =
        "MQTT_HOST = broker.lan\r\n"
        "  mqtt_port=1884   \r\n"
        "MQTT_PREFIX   =   home/x10\r\n"
        "MQTT_USER = relay\r\n"
        "MQTT_PASSWORD_FILE = /etc/ombrelay/mqtt.secret\r\n"
        "MQTT_DISCOVERY = off\r\n"
        "MQTT_UNITS = 1-4,7,B2\r\n"
        "MQTT_DIMMERS = 2\r\n"
        "MQTT_PRESET = C1-16\r\n"
        "MQTT_EVENTS = D1\r\n"
        "MQTT_COMPONENT = switch\r\n";
    // No PORT and no HOUSECODE: the daemon adds them at start-up.
    write_file(dir / "ombrelay.cfg", "SCANDIRECTORY = scan\r\n" + bridge_lines);
    std::string why;
    const std::optional<BridgeConfig> before = load_config("ombrelay.cfg", why);
    ASSERT_TRUE(before) << why;

    // read_cfg() takes the file name from this global, so it has to be set before the call.
    CFGFILE = "ombrelay.cfg";
    ASSERT_TRUE(read_cfg());
    CFGFILE = "ombrelay.cfg";

    const std::string after_text = read_file(dir / "ombrelay.cfg");
    // The missing keys are appended after the last line, and everything before them stays as it
    // was, uneven blanks included.
    EXPECT_EQ(after_text,
              "SCANDIRECTORY = scan\r\n" + bridge_lines + "PORT  =  COM2\r\nHOUSECODE  =  F\r\n");
    // The file now has a HOUSECODE line where there was none. It names F, the house the bridge
    // assumes by default, so the bare numbers in the unit lists still mean the same units.
    const std::optional<BridgeConfig> after = load_config("ombrelay.cfg", why);
    ASSERT_TRUE(after) << why;
    EXPECT_EQ(after->host, before->host);
    EXPECT_EQ(after->port, 1884);
    EXPECT_EQ(after->prefix, "home/x10");
    EXPECT_EQ(after->discovery, "");
    EXPECT_EQ(after->units, before->units);
    EXPECT_EQ(after->dimmers, before->dimmers);
    EXPECT_EQ(after->preset, before->preset);
    EXPECT_EQ(after->events, before->events);
    EXPECT_EQ(after->component, Component::switch_);
}

// Only the line end is cut off: a blank before it belongs to the password. An empty file gives an
// empty password, which is a result and not a failure.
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
        // The mode is set by hand because that of a new file depends on the umask, and a file that
        // others can read would bring the warning this test expects to be empty.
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
    // A file that cannot be opened gives no password at all, and the reason names the file and the
    // system's error.
    EXPECT_FALSE(read_password("absent", why, warning));
    EXPECT_NE(why.find("'absent': No such file or directory"), std::string::npos) << why;

    write_file(dir / "open", "pw\n");
    chmod((dir / "open").c_str(), 0644);
    // With mode 0644 every user can read the file. That is only warned of: the password is still
    // returned.
    EXPECT_EQ(read_password("open", why, warning), std::optional<std::string>("pw"));
    EXPECT_NE(warning.find("any user"), std::string::npos) << warning;
}

}  // namespace
}  // namespace ombrelay_mqtt
