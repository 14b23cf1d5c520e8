/*
 * Runs one short MQTT session on the calling thread: connect, publish once the broker accepts,
 * wait for its acknowledgement, disconnect. The callbacks run inside mosquitto_loop() and report
 * through a Publication, which the loop checks after each turn, so no lock is needed. The loop
 * ends on delivery, a recorded failure, a library error or the deadline, and the code after it
 * turns whichever came first into the result.
 */
#include "publish_once.h"

#include <mosquitto.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "session.h"
#include "topics.h"

namespace ombrelay_mqtt {

namespace {

constexpr std::chrono::seconds kGiveUpAfter{5};

struct Publication {
    std::string topic;
    std::string payload;
    int mid = -1;
    bool delivered = false;
    std::string failure;
};

}  // namespace

bool publish_state(const BridgeConfig& config, const std::string& password, Address unit, bool on,
                   std::string& why) {
    // Declared before the client, which keeps a pointer to it, so it is destroyed after the
    // client.
    Publication publication;
    publication.topic = state_topic(config.prefix, unit);
    publication.payload = on ? "ON" : "OFF";
    // The process id keeps ids apart when several events publish at once.
    Client client = make_client("ombrelay-mqtt-publish-" + std::to_string(getpid()), &publication,
                                config, password, why);
    if (!client) return false;
    mosquitto_connect_callback_set(client.get(), [](mosquitto* mosq, void* context, int rc) {
        Publication& self = *static_cast<Publication*>(context);
        if (rc != 0) {
            self.failure = std::string("the broker refused the connection: ") + connack_words(rc);
            return;
        }
        // Quality of service 1 makes the publish callback wait for the broker's acknowledgement;
        // with 0 it would fire once the message was merely sent. The final true retains the
        // message.
        const int sent =
            mosquitto_publish(mosq, &self.mid, self.topic.c_str(),
                              static_cast<int>(self.payload.size()), self.payload.data(), 1, true);
        if (sent != MOSQ_ERR_SUCCESS) self.failure = "cannot publish: " + mqtt_error(sent);
    });
    mosquitto_publish_callback_set(client.get(), [](mosquitto*, void* context, int mid) {
        Publication& self = *static_cast<Publication*>(context);
        if (mid == self.mid) self.delivered = true;
    });

    // The steady clock keeps the wait right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + kGiveUpAfter;
    // Asynchronous, so that an unanswered connection is given up at the
    // deadline rather than at the system's connect time-out.
    errno = 0;
    int rc = mosquitto_connect_async(client.get(), config.host.c_str(), config.port,
                                     static_cast<int>(kGiveUpAfter.count()));
    while (rc == MOSQ_ERR_SUCCESS && !publication.delivered && publication.failure.empty() &&
           std::chrono::steady_clock::now() < deadline) {
        errno = 0;
        // Waits at most 100 ms for traffic, so the deadline is checked about ten times a second on
        // a silent connection.
        rc = mosquitto_loop(client.get(), 100, 1);
    }

    const std::string broker = broker_name(config);
    // Checked before rc, so an acknowledged message counts as a success even if the same turn
    // returned an error.
    if (publication.delivered) {
        mosquitto_disconnect(client.get());
        return true;
    }
    // A failure noted by a callback goes first: it is more exact than the lost connection that may
    // follow a refusal.
    if (!publication.failure.empty())
        why = "broker " + broker + ": " + publication.failure;
    else if (rc != MOSQ_ERR_SUCCESS)
        why = "cannot reach the broker at " + broker + ": " + mqtt_error(rc);
    else
        why = "no answer from the broker at " + broker + " within " +
              std::to_string(kGiveUpAfter.count()) + " seconds";
    return false;
}

}  // namespace ombrelay_mqtt
