#pragma once
// The messenger the program runs, named in this one place: the start-up
// makes it, and the settings routing, the sends and the quit road reach it
// as this type.
#include "messenger/velloqmessenger.h"

#include <memory>

namespace velloq {

using appMessenger = VelloqMessenger;
using appMessengerRef = std::shared_ptr<appMessenger>;

} // namespace velloq
