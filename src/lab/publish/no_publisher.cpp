// A build without libmosquitto: publishing is refused with the reason.

#include "lab/publish/reading_publisher.h"

StartedPublisher StartPublisher(const PublishRequest&, SampleSpool&,
                                bool (*)()) {
  return {nullptr, BrokerStart::Refused,
          "cannot be used: this phm210-lab was built without libmosquitto"};
}
