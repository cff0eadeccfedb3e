#pragma once

#include <string>

namespace harnel::test {

// The calls the counting module has seen since the last look, e.g. "B4DOWN B5DOWN".
std::string TakeCalls();

}  // namespace harnel::test
