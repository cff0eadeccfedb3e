// A publishing module for the tests: every routine notes its name, and the
// test takes the notes with harnel_test_take_calls().
#include <string>

namespace {
std::string gCalls;
void Note(const char* name)
{
    if (!gCalls.empty()) gCalls += ' ';
    gCalls += name;
}
}  // namespace

extern "C" {
void NVQ_B4DOWN() { Note("B4DOWN"); }
void NVQ_B4UP() { Note("B4UP"); }
void NVQ_B5DOWN() { Note("B5DOWN"); }
#ifndef HARNEL_TEST_WITHOUT_B5UP
void NVQ_B5UP() { Note("B5UP"); }
#endif

// The calls so far, oldest first, separated by spaces; clears the notes.
const char* harnel_test_take_calls()
{
    static std::string taken;
    taken = std::move(gCalls);
    gCalls.clear();
    return taken.c_str();
}
}
