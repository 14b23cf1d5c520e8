// A libmosquitto client owned by one object, and the words for its errors.
#pragma once

#include <mosquitto.h>

#include <memory>
#include <string>

#include "bridge_config.h"

namespace ombrelay_mqtt {

// Sets up and releases libmosquitto for the life of the program.
class MosquittoLibrary {
  public:
    MosquittoLibrary() { mosquitto_lib_init(); }
    ~MosquittoLibrary() { mosquitto_lib_cleanup(); }
    MosquittoLibrary(const MosquittoLibrary&) = delete;
    MosquittoLibrary& operator=(const MosquittoLibrary&) = delete;
};

struct ClientDeleter {
    void operator()(mosquitto* client) const { mosquitto_destroy(client); }
};
using Client = std::unique_ptr<mosquitto, ClientDeleter>;

// A client with a clean session, `id` as its client id, `context` handed to
// every callback, and the user name and password of `config` (the password
// given separately: it never sits in the shared configuration). Nothing,
// with `why`, when libmosquitto refuses.
Client make_client(const std::string& id, void* context, const BridgeConfig& config,
                   const std::string& password, std::string& why);

// The words for a libmosquitto result code; errno's words when the library
// left them (call with errno cleared before the library call).
std::string mqtt_error(int code);

// Why the broker refused a connection, without the library's final stop.
std::string connack_words(int code);

// "host:port" of the broker, for log lines.
std::string broker_name(const BridgeConfig& config);

}  // namespace ombrelay_mqtt
