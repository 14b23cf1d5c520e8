/*
 * Text goes out by its length, so a view without a closing zero works and zero bytes pass through.
 */
#include "log.h"

#include <cstdio>

namespace ombrelay_mqtt {

namespace {

void write_line(std::FILE* stream, std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

}  // namespace

void say(std::string_view line) { write_line(stdout, line); }

void complain(std::string_view line) { write_line(stderr, line); }

}  // namespace ombrelay_mqtt
