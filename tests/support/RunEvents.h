#pragma once

#include <functional>

namespace sorbel::test {

// Runs the event loop until `done` holds; false when it still does not
// after `limitMs` (a bound for a broken run, not a pause).
bool RunEventsUntil(const std::function<bool()>& done, int limitMs = 60000);

}  // namespace sorbel::test
