// A client's request line becomes a command to send, a question, or an error
// that says what is wrong and switches nothing.

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "clients/request.h"

namespace {

using F = X10Function;

// A command in few words: house, unit, function (or none), then the amount
// or the extended bytes.
struct Expected {
    int house;
    // 0 when the request names a house alone, as in "pl b on".
    int unit;
    // Empty when the line only addresses a unit: "pl a1" sends an address and no function.
    std::optional<X10Function> function;
    // The steps that go out, which may be fewer than the client typed.
    int dim_steps = 0;
    int data = 0;
    int command = 0;
};

// Puts the compared fields into one string, so that a mismatch prints both commands whole instead
// of a single differing number. A field left out here would go unchecked in the command table. A
// missing function shows as "-", which can't be mistaken for function number 0.
std::string describe(const X10Command& c) {
    return std::to_string(c.house) + "/" + std::to_string(c.unit) + " f" +
           (c.function ? std::to_string(static_cast<int>(*c.function)) : "-") + " steps " +
           std::to_string(c.dim_steps) + " data " + std::to_string(c.extended_data) + " cmd " +
           std::to_string(c.extended_command);
}

// Fills in a real X10Command and hands it to the overload above, so both sides of the comparison
// are written by the same code.
std::string describe(const Expected& e) {
    X10Command c;
    c.house = e.house;
    c.unit = e.unit;
    c.function = e.function;
    c.dim_steps = e.dim_steps;
    // The row holds ints, which keeps the table free of casts. A value above 255 would wrap here
    // and quietly expect another byte, so rows must stay within 0 to 255.
    c.extended_data = static_cast<std::uint8_t>(e.data);
    c.extended_command = static_cast<std::uint8_t>(e.command);
    return describe(c);
}

TEST(ClientRequest, CommandsBecomeWhatGoesOutWithTheirRequestTextNormalised) {
    struct Case {
        std::string line;
        Expected expected;
        std::string text;
    };
    // Dim and bright amounts are accepted up to 255 but capped at 22 steps, so 23 and 255 both
    // send 22. A missing amount means kDefaultDimSteps, whereas a typed 0 stays 0. The xdim rows
    // become the extended code with command 0x31 and the level as its data, uncapped: "xdim 40"
    // carries 40. An rf line gives the same command as its pl twin, and just the text keeps the
    // difference.
    const Case cases[] = {
        {"pl a3 on", {1, 3, F::on}, "pl a3 on"},
        {"PL A3 ON", {1, 3, F::on}, "pl a3 on"},
        {"  pl\t p16   off  ", {16, 16, F::off}, "pl p16 off"},
        {"pl a1", {1, 1, std::nullopt}, "pl a1"},
        {"pl b on", {2, 0, F::on}, "pl b on"},
        {"pl a01 on", {1, 1, F::on}, "pl a01 on"},
        {"pl a3 dim", {1, 3, F::dim, kDefaultDimSteps}, "pl a3 dim"},
        {"pl a3 dim 0", {1, 3, F::dim, 0}, "pl a3 dim 0"},
        {"pl a3 dim 5", {1, 3, F::dim, 5}, "pl a3 dim 5"},
        {"pl a3 bright 22", {1, 3, F::bright, 22}, "pl a3 bright 22"},
        {"pl a3 bright 23", {1, 3, F::bright, 22}, "pl a3 bright 23"},
        {"pl a3 dim 255", {1, 3, F::dim, 22}, "pl a3 dim 255"},
        {"pl a3 dim 0x10", {1, 3, F::dim, 16}, "pl a3 dim 0x10"},
        {"pl a all_units_off", {1, 0, F::all_units_off}, "pl a all_units_off"},
        {"pl a all_lights_on", {1, 0, F::all_lights_on}, "pl a all_lights_on"},
        {"pl a all_lights_off", {1, 0, F::all_lights_off}, "pl a all_lights_off"},
        {"pl a2 hail_request", {1, 2, F::hail_request}, "pl a2 hail_request"},
        {"pl a2 hail_ack", {1, 2, F::hail_acknowledge}, "pl a2 hail_ack"},
        {"pl a2 status_request", {1, 2, F::status_request}, "pl a2 status_request"},
        {"pl a2 status_on", {1, 2, F::status_on}, "pl a2 status_on"},
        {"pl a2 status_off", {1, 2, F::status_off}, "pl a2 status_off"},
        {"pl m preset_dim_1", {13, 0, F::preset_dim_1}, "pl m preset_dim_1"},
        {"pl J Preset_Dim_2", {10, 0, F::preset_dim_2}, "pl j preset_dim_2"},
        {"pl a3 xdim 40", {1, 3, F::extended_code, 0, 40, 0x31}, "pl a3 xdim 40"},
        {"pl a3 xdim 0xFF", {1, 3, F::extended_code, 0, 255, 0x31}, "pl a3 xdim 0xff"},
        {"pl a3 extended_code_1 0x3F 0x31",
         {1, 3, F::extended_code, 0, 63, 0x31},
         "pl a3 extended_code_1 0x3f 0x31"},
        {"pl a3 extended_code_1 0 255",
         {1, 3, F::extended_code, 0, 0, 255},
         "pl a3 extended_code_1 0 255"},
        {"rf a3 on", {1, 3, F::on}, "rf a3 on"},
        {"RF a3 Off", {1, 3, F::off}, "rf a3 off"},
        {"rf a3 dim 40", {1, 3, F::dim, 22}, "rf a3 dim 40"},
        {"rf a3 bright", {1, 3, F::bright, kDefaultDimSteps}, "rf a3 bright"},
    };
    for (const Case& c : cases) {
        const ParsedRequest parsed = parse_request(c.line);
        const Request* request = std::get_if<Request>(&parsed);
        // The streamed part is evaluated only when the assertion fails. That matters because
        // std::get would throw on a result that holds a Request.
        ASSERT_NE(request, nullptr) << c.line << ": " << std::get<RequestError>(parsed).what;
        EXPECT_EQ(request->kind, Request::Kind::command) << c.line;
        EXPECT_EQ(describe(request->command), describe(c.expected)) << c.line;
        // The text is lowercased and its blanks are reduced to single spaces, but words aren't
        // rewritten: "a01" stays "a01" though the unit is 1, and a capped amount keeps the number
        // the client typed.
        EXPECT_EQ(request->text, c.text) << c.line;
    }
}

TEST(ClientRequest, QuestionsAndOptInsAreRecognised) {
    struct Case {
        std::string line;
        Request::Kind kind;
        // House and unit stay 0 for requests that name no unit, and the checks below hold the
        // parser to that as well.
        int house = 0;
        int unit = 0;
        bool xdim = false;
    };
    // An empty line, or one of blanks and tabs, parses as a kind of its own and isn't an error, so
    // the caller can tell it from a bad request.
    const Case cases[] = {
        {"st", Request::Kind::status},
        {" ST ", Request::Kind::status},
        {"getstatus a3", Request::Kind::getstatus, 1, 3},
        {"GETSTATUS p16 XDIM", Request::Kind::getstatus, 16, 16, true},
        {"watch", Request::Kind::watch},
        {"Unwatch", Request::Kind::unwatch},
        {"INFO", Request::Kind::info},
        {"", Request::Kind::blank},
        {" \t ", Request::Kind::blank},
    };
    for (const Case& c : cases) {
        const ParsedRequest parsed = parse_request(c.line);
        const Request* request = std::get_if<Request>(&parsed);
        ASSERT_NE(request, nullptr) << c.line << ": " << std::get<RequestError>(parsed).what;
        EXPECT_EQ(request->kind, c.kind) << c.line;
        EXPECT_EQ(request->house, c.house) << c.line;
        EXPECT_EQ(request->unit, c.unit) << c.line;
        EXPECT_EQ(request->xdim, c.xdim) << c.line;
    }
}

TEST(ClientRequest, BadLinesGetAnErrorThatNamesTheFaultAndNeverRepeatsBinary) {
    // One message covers every rf line that isn't a known unit with on, off, dim or bright,
    // including a function that doesn't exist at all. The house is checked first: "rf q3 on" gets
    // the house error instead.
    const std::string no_radio =
        "a CM11 has no radio: only rf on, off, dim and bright, sent on the power line";
    // Given for a missing unit, a missing level and a word too many. A level that is there but out
    // of range, such as 300, gets a message that quotes it.
    const std::string xdim_usage = "xdim needs a unit and a level 0 to 255, as in 'pl a3 xdim 40'";
    const std::string extended_usage =
        "extended_code_1 needs a unit, a data byte and a command byte, as in "
        "'pl a3 extended_code_1 0x3f 0x31'";
    // The one message for control bytes, DEL and bytes above 0x7E. It quotes nothing, so an escape
    // sequence sent by a client can't reach a terminal through the answer. A tab is accepted as a
    // blank.
    const std::string binary = "the request holds bytes that are not printable text";
    struct Case {
        std::string line;
        std::string error;
    };
    // The twenty nines are more than 64 bits can hold, so an overflow must be reported as out of
    // range and not wrap to a valid amount. A long unknown word is quoted up to 24 characters and
    // then "...". The rows with a NUL pass a length, as the string would otherwise end before that
    // byte.
    const Case cases[] = {
        {"hello", "unknown request 'hello'"},
        {"pl", "a house or unit is missing, as in 'pl a3 on'"},
        {"pl a", "a house alone needs a function, as in 'pl a on'"},
        {"pl q3 on", "house out of A-P in 'q3'"},
        {"pl 3 on", "house out of A-P in '3'"},
        {"pl a0 on", "unit out of 1-16 in 'a0'"},
        {"pl a17 on", "unit out of 1-16 in 'a17'"},
        {"pl a100 on", "unit out of 1-16 in 'a100'"},
        {"pl ax on", "unit out of 1-16 in 'ax'"},
        {"pl a3 toggle", "unknown function 'toggle'"},
        {"pl a3 on 5", "'on' takes nothing after it"},
        {"pl a3 dim 256", "amount '256' is not 0 to 255"},
        {"pl a3 dim -1", "amount '-1' is not 0 to 255"},
        {"pl a3 dim 5x", "amount '5x' is not 0 to 255"},
        {"pl a3 dim 0x", "amount '0x' is not 0 to 255"},
        {"pl a3 dim 99999999999999999999", "amount '99999999999999999999' is not 0 to 255"},
        {"pl a3 dim 5 6", "'dim' takes one amount at most"},
        {"pl a xdim 40", xdim_usage},
        {"pl a3 xdim", xdim_usage},
        {"pl a3 xdim 1 2", xdim_usage},
        {"pl a3 xdim 300", "level '300' is not 0 to 255"},
        {"pl a3 extended_code_1 1", extended_usage},
        {"pl a extended_code_1 1 2", extended_usage},
        {"pl a3 extended_code_1 0x100 1", "data '0x100' is not 0 to 255"},
        {"pl a3 extended_code_1 1 x", "command 'x' is not 0 to 255"},
        {"rf a3", no_radio},
        {"rf a on", no_radio},
        {"rf a3 all_units_off", no_radio},
        {"rf a3 xdim 4", no_radio},
        {"rf a3 flip", no_radio},
        {"rf q3 on", "house out of A-P in 'q3'"},
        {"st now", "'st' takes nothing after it"},
        {"watch all", "'watch' takes nothing after it"},
        {"info now", "'info' takes nothing after it"},
        {"pl m preset_dim_1 5", "'preset_dim_1' takes nothing after it"},
        {"getstatus", "a house or unit is missing, as in 'getstatus a3'"},
        {"getstatus a", "getstatus needs a unit, as in 'getstatus a3'"},
        {"getstatus a3 dim", "getstatus takes only 'xdim' after its unit"},
        {"getstatus a3 xdim 1", "'xdim' takes nothing after it"},
        {"pl a3 extended_code_1 1 2 3 4", "too many words in the request"},
        {"frobnicate_the_whole_house_now_please", "unknown request 'frobnicate_the_whole_hou...'"},
        {std::string("pl a3 on\0", 9), binary},
        {std::string("\0", 1), binary},
        {"pl a3 on\x1b[2J", binary},
        {"pl a3 \x7f", binary},
        {"pl a3 \xc3\xa9", binary},
        {"pl a3 on\r", binary},
    };
    for (const Case& c : cases) {
        const ParsedRequest parsed = parse_request(c.line);
        // A null here means that the line was accepted as a request, which is the failure that
        // matters most: a faulty line would have switched something.
        const RequestError* error = std::get_if<RequestError>(&parsed);
        ASSERT_NE(error, nullptr) << c.line;
        EXPECT_EQ(error->what, c.error) << c.line;
        // Holds whether char is signed or not: a byte such as 0xC3 is negative in the first case
        // and fails the lower bound, and above 0x7E in the second and fails the upper one.
        for (const char byte : error->what) EXPECT_TRUE(byte >= 0x20 && byte <= 0x7E) << c.line;
    }
}

}  // namespace
