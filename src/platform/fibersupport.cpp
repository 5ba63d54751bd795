// Debian builds its Boost.Context library for the assembler switch only, so the
// per-thread bookkeeping of the ucontext flavour, which we use for its
// AddressSanitizer support, is defined here.
#include <boost/context/fiber.hpp>

#include <cstddef>

namespace boost::context::detail {
namespace {
thread_local fiber_activation_record* currentRecord = nullptr;
thread_local std::size_t users = 0;
} // namespace

fiber_activation_record_initializer::fiber_activation_record_initializer() noexcept
{
    if (users++ == 0)
        currentRecord = new fiber_activation_record();
}

fiber_activation_record_initializer::~fiber_activation_record_initializer()
{
    if (--users == 0) {
        delete currentRecord;
        currentRecord = nullptr;
    }
}

fiber_activation_record*& fiber_activation_record::current() noexcept
{
    thread_local static fiber_activation_record_initializer initializer;
    return currentRecord;
}

} // namespace boost::context::detail
