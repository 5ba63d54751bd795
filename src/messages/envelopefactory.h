#pragma once
// The maker of the two envelope types, "QZen" (QZenvelope) and "QZed"
// (QZenvelopeDelivery), for the type-tag registry. It holds no state, so one
// object serves the whole run.
#include "foundation/serializable.h"

#include <memory>

namespace velloq {

class logger;

std::shared_ptr<serializableFactory> envelopeFactory();

// The maker of a node's envelope store: the envelopes it reads log what
// they cannot read to log, the node's log.
SerializableStuff::ObjectMaker envelopeMaker(logger* log);

} // namespace velloq
