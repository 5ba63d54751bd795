#pragma once
// The maker of the two envelope types, "QZen" (QZenvelope) and "QZed"
// (QZenvelopeDelivery), for the type-tag registry. It holds no state, so one
// object serves the whole run.
#include "foundation/serializable.h"

#include <memory>

namespace velloq {

std::shared_ptr<serializableFactory> envelopeFactory();

} // namespace velloq
