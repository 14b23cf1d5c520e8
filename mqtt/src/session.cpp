#include "session.h"

#include <cerrno>
#include <cstring>

namespace ombrelay_mqtt {

Client make_client(const std::string& id, void* context, const BridgeConfig& config,
                   const std::string& password, std::string& why) {
    Client client(mosquitto_new(id.c_str(), true, context));
    if (!client) {
        why = "cannot create an MQTT client: " + std::string(std::strerror(errno));
        return nullptr;
    }
    // Commands and states are single small messages: each goes out at once
    // rather than waiting for the acknowledgement of the one before.
    mosquitto_int_option(client.get(), MOSQ_OPT_TCP_NODELAY, 1);
    if (!config.user.empty()) {
        const int rc =
            mosquitto_username_pw_set(client.get(), config.user.c_str(),
                                      config.password_file.empty() ? nullptr : password.c_str());
        if (rc != MOSQ_ERR_SUCCESS) {
            why = "cannot set the MQTT user: " + mqtt_error(rc);
            return nullptr;
        }
    }
    return client;
}

std::string mqtt_error(int code) {
    // A refused or failed connection shows as a lost one; errno says why.
    if (code == MOSQ_ERR_ERRNO || (code == MOSQ_ERR_CONN_LOST && errno != 0))
        return std::strerror(errno);
    return mosquitto_strerror(code);
}

std::string connack_words(int code) {
    std::string words = mosquitto_connack_string(code);
    if (!words.empty() && words.back() == '.') words.pop_back();
    return words;
}

std::string broker_name(const BridgeConfig& config) {
    return config.host + ":" + std::to_string(config.port);
}

}  // namespace ombrelay_mqtt
