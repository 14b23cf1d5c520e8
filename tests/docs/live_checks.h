// The checks that run the real programs: a configuration block loaded by the
// daemon (and by the MQTT bridge when it has MQTT_ keys), and client
// examples replayed against the daemon and the interface emulator at the
// device's pace.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "docs/block_kinds.h"
#include "e2e/socket_fixture.h"

namespace doc_test {

class DocBlockTest : public e2e::SocketTest, public ::testing::WithParamInterface<DocBlock> {
  protected:
    DocBlockTest() : SocketTest(e2e::device_pace()) {}

    // What could not be checked on this machine, told with the result.
    std::vector<std::string> unchecked;

    // The block written into the test's folder with what names the doc's
    // machine pointed at this one (PORT at the emulator, RFPORT at its radio
    // receiver, SCANDIRECTORY, SOCKET, STATEFILE and the password file into
    // the folder, LISTEN at a free loopback port, the broker at the test's),
    // then loaded by the daemon: its start-up log must hold no line but
    // those a good configuration gives. With MQTT_ keys the bridge reads it
    // too and must start without a word on standard error. Settings shown
    // commented out ("#LISTEN = ...", to be uncommented) are tried
    // uncommented as well.
    Faults check_configuration(const DocBlock& block);

    // "$ nc -U path" and what follows: each request sent as written, the
    // daemon's replies compared with the documented ones (timestamps
    // aside); Rx lines are played into the emulator as power-line traffic.
    // Requests that follow one another without a reply between them go out
    // together. Nothing may come that the doc does not show.
    Faults check_session(const DocBlock& block);

    // "request   <ts>reply" or "request -> a | b" rows: each request sent,
    // its one line compared with the reply (or one of the alternatives).
    Faults check_request_table(const DocBlock& block);

  private:
    Faults load_configuration(const std::vector<std::string>& lines);
};

}  // namespace doc_test
