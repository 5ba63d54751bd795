#pragma once
// The maker of a node's envelope store, for the two envelope types "QZen"
// (QZenvelope) and "QZed" (QZenvelopeDelivery).
#include "foundation/serializable.h"
#include "messages/picturestore.h"

namespace velloq {

class logger;

// The envelopes it makes take their icons from pictures, the node's picture
// store, and log what they cannot read to log, the node's log.
serializableFactoryRef envelopeMaker(PictureStoreRef pictures, logger* log);

} // namespace velloq
