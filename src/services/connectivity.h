#pragma once

#include <exception>

namespace qorvan {

// Whether a failure means the backend could not be reached at all: no
// connection (refused, no route, no network, a host name that did not
// resolve, a connection cut) or a time-out. Any answer of the backend (a 401,
// a 500), an unreadable body or any other error is not.
bool backendUnreachable(const std::exception_ptr &error);
// Whether a failure certainly never reached the backend at all (a request
// failure that says so: RequestFailure::neverSent).
bool neverReachedBackend(const std::exception_ptr &error);

// What the run last learnt of the backend: set when a backend request fails
// without reaching it, cleared by the next answer. Read from any thread (the
// views load pictures on threads of their own).
bool seemsOffline();
void setSeemsOffline(bool offline);

} // namespace qorvan
