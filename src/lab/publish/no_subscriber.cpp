// A build without libmosquitto: subscribing is refused with the reason.

#include "lab/publish/broker_subscription.h"

StartedSubscription StartSubscription(const SubscribeRequest&,
                                      BrokerMessageHandler, bool (*)()) {
  return {nullptr, BrokerStart::Refused,
          "cannot be used: this phm210-lab was built without libmosquitto"};
}
