/*
 * Sorts a caught failure by whether the backend was reached, and keeps one process-wide flag for
 * what the run last learnt of the connection.
 */
#include "services/connectivity.h"

#include "services/request_failure.h"

#include <atomic>

namespace qorvan {

namespace {
std::atomic_bool g_offline{false};

// `test` of the request failure that `error` holds; false for no error or another one.
template<typename Test>
bool requestFailureWhere(const std::exception_ptr &error, Test &&test)
{
    // Must come first: rethrowing a null exception pointer is undefined behaviour.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const RequestFailure &failure) {
        return test(failure);
    } catch (...) {
        return false;
    }
}
} // namespace

bool backendUnreachable(const std::exception_ptr &error)
{
    return requestFailureWhere(error, [](const RequestFailure &failure) {
        // Kinds not listed count as reached, so a new kind that means no connection has to be
        // added here.
        switch (failure.kind()) {
        case FailureKind::ConnectionTimeout:
        case FailureKind::SendTimeout:
        case FailureKind::ReceiveTimeout:
        case FailureKind::ConnectionError: return true;
        default: return false;
        }
    });
}

bool neverReachedBackend(const std::exception_ptr &error)
{
    return requestFailureWhere(error, [](const RequestFailure &failure) { return failure.neverSent(); });
}

bool seemsOffline()
{
    // Relaxed order is enough because no other data is published through the flag.
    return g_offline.load(std::memory_order_relaxed);
}

void setSeemsOffline(bool offline)
{
    g_offline.store(offline, std::memory_order_relaxed);
}

} // namespace qorvan
