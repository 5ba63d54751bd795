#pragma once
// A delayed start: calls its client's starterGo once, a given number of
// milliseconds after start. Its owner keeps one for its whole life and arms
// the same object again for every later restart. A new starter is idle and
// never fires before start; after firing it is idle again until the next
// start. A start while armed begins the countdown again from zero.
//
// The starter does not keep its client alive: every user is the client's
// owner or the client itself, and a client that went meanwhile is not called.
#include "platform/clock.h"
#include "transport/starterclient.h"

#include <cstdint>
#include <memory>

namespace velloq {

class starter : public Timer {
public:
    starter();
    // Replaces the client and fires once, delay milliseconds from now.
    void start(std::int32_t delay, const std::shared_ptr<starterClient>& newClient);
    // The timer's action: the client's starterGo.
    void Event_Action();

protected:
    std::weak_ptr<starterClient> client;
};

} // namespace velloq
