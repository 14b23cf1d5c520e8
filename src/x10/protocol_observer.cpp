/*
 * Keeps an unowned observer pointer that is never null, so callers need no check.
 */
#include "x10/protocol_observer.h"

namespace {

ProtocolObserver silent;
ProtocolObserver* current = &silent;

}  // namespace

ProtocolObserver& protocol_observer() { return *current; }

void observe_protocol(ProtocolObserver* observer) { current = observer ? observer : &silent; }
