#include "tasks/launcher.h"

#include <string>

#include "config.h"
#include "log/log.h"
#include "env/env.h"
#include "platform/os.h"

void execute(int device, int onoff) {
    DosSleep(1000);
    std::string command;
    if (!read_cmd(command, device, onoff)) {
        error("Nothing defined to do for controller " + std::to_string(device) +
              ", action: " + (onoff ? "on." : "off."));
        return;
    }
    error2("Executed task: ", command);
    // Only a space splits; the options keep any further blanks unchanged.
    const std::size_t blank = command.find(' ');
    const std::string_view whole(command);
    if (blank == std::string::npos) {
        os2run(whole, "");
    } else {
        os2run(whole.substr(0, blank), whole.substr(blank + 1));
    }
}

void os2run(std::string_view prg, std::string_view opts) {
    STARTDATA session;
    session.PgmName = kCommandProcessor;
    session.PgmInputs.append("/C ").append(prg).append(" ").append(opts);
    std::string object;
    const OsCode rc = DosStartSession(session, object);
    if (rc != 0) error("Error executing task. Rc/Objerr: " + std::to_string(rc) + "/" + object);
}
