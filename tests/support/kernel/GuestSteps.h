#pragma once

// How a guest program tells the host test what happened, one line each on
// its standard output (which reaches the host over a serial port):
//   ok <step>            the step held
//   FAIL <step>: <why>   it did not; the program ends there
// Further lines (facts, recorded reports) are each program's own.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace sorbel::testing {

[[noreturn]] inline void Fail(const std::string& step, const std::string& why)
{
    std::printf("FAIL %s: %s\n", step.c_str(), why.c_str());
    std::fflush(stdout);
    std::_Exit(1);
}

inline void Ok(const std::string& step)
{
    std::printf("ok %s\n", step.c_str());
    std::fflush(stdout);
}

}  // namespace sorbel::testing
