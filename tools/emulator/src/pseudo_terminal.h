// A pseudo-terminal whose slave side stands in for the interface's serial
// port.
#pragma once

#include <string>

#include "file_descriptor.h"
#include "x10emu/port_access.h"

namespace x10emu {

class PseudoTerminal {
  public:
    // Opens a master (non-blocking) and its slave, and sets the slave raw at
    // `bits_per_second`, 4800 or 9600 (a pseudo-terminal carries bytes at any
    // speed; the setting is what the PC finds on the port). The slave stays
    // open for the object's life: bytes written before the PC opens the port
    // wait in its input queue, and the PC closing the port does not hang up
    // the master. All descriptors are close-on-exec.
    // With `access` handed over, the slave is given that owner and group,
    // mode 0660 (0600 without a group), so that another user can open it.
    // Throws std::system_error naming the failing call, std::invalid_argument
    // for another speed.
    explicit PseudoTerminal(int bits_per_second = 4800, const PortAccess& access = {});

    // The master side, which the device reads and writes.
    int master() const { return master_.get(); }

    // The slave's path, to be opened by the PC as its serial port.
    const std::string& slave_path() const { return slave_path_; }

  private:
    FileDescriptor master_;
    FileDescriptor slave_;
    std::string slave_path_;
};

}  // namespace x10emu
