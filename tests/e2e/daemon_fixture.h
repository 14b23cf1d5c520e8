// Shared set-up of the end-to-end tests: a temporary folder as the daemon's
// working directory and a way to start the real binary in it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/daemon_process.h"
#include "support/test_support.h"

namespace e2e {

using namespace testing_support;

class DaemonTest : public ::testing::Test {
  protected:
    TempDir dir;

    std::unique_ptr<DaemonProcess> start_daemon(const std::vector<std::string>& args = {},
                                                DaemonLimits limits = {}) {
        return std::make_unique<DaemonProcess>(OMBRELAY_BINARY, dir.path(), args, limits);
    }
};

}  // namespace e2e
