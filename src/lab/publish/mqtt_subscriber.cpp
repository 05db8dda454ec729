// The subscription on libmosquitto, its network loop on the library's own
// thread, which also runs the handler.

#include <string>

#include "lab/publish/broker_connection.h"
#include "lab/publish/broker_subscription.h"

namespace {

// The leaves of a meter's topics that the overview reads.
constexpr const char* kLeaves[] = {"reading", "status", "session"};

class MqttSubscription final : public BrokerSubscription {
 public:
  MqttSubscription(const SubscribeRequest& request,
                   BrokerMessageHandler handler)
      : handler_(std::move(handler)),
        connection_(request, std::nullopt,
                    {[this] { SubscribeAll(); },
                     {},
                     {},
                     [this](std::string_view topic, std::string_view payload) {
                       handler_(topic, payload);
                     }}) {}
  ~MqttSubscription() override { connection_.Close(); }

  bool Open(std::string& problem) { return connection_.Open(problem); }
  BrokerStart AwaitAnswer(bool (*stopRequested)(), std::string& problem) {
    return connection_.AwaitAnswer(stopRequested, problem);
  }
  bool Connected() const override { return connection_.Connected(); }
  void KeepTrying() override { connection_.KeepTrying(); }

 private:
  // A clean session forgets the subscriptions: each connection makes them
  // again, and the retained status and session messages come anew.
  void SubscribeAll() {
    for (const char* leaf : kLeaves) {
      connection_.Subscribe(connection_.Access().target.prefix + "/" + leaf);
    }
  }

  BrokerMessageHandler handler_;
  // Last, so that it closes before the handler is gone.
  BrokerConnection connection_;
};

}  // namespace

StartedSubscription StartSubscription(const SubscribeRequest& request,
                                      BrokerMessageHandler handler,
                                      bool (*stopRequested)()) {
  auto subscription =
      std::make_unique<MqttSubscription>(request, std::move(handler));
  std::string problem;
  if (!subscription->Open(problem)) {
    return {nullptr, BrokerStart::Refused, problem};
  }
  const BrokerStart outcome = subscription->AwaitAnswer(stopRequested, problem);
  if (outcome == BrokerStart::Refused) return {nullptr, outcome, problem};
  return {std::move(subscription), outcome, problem};
}
