// The kernel's uevent messages, read where no udev daemon runs.
#include <gtest/gtest.h>

#include "led/KernelUevent.h"

namespace sorbel::test {
namespace {

// Builds uevent messages byte by byte and checks what ParseKernelUevent takes from them: action,
// subsystem and device name, or nothing. Message puts a zero byte after each field, and the table
// appends further bytes by hand where a case needs an unterminated last field or an overlong
// message. A single loop then runs the table through the parser.
QByteArray Message(std::initializer_list<const char*> fields)
{
    QByteArray bytes;
    for (const char* field : fields) bytes += QByteArray(field) + '\0';
    return bytes;
}

TEST(KernelUeventTest, MessagesNameTheirDeviceOrAreLeftAlone)
{
    struct Case {
        const char* what;
        QByteArray message;
        const char* action;  // nullptr: not taken
        const char* subsystem;
        // The last part of DEVPATH: /devices/a/thingm1:blue:led2 gives thingm1:blue:led2, colons
        // included. A path ending in / or .. has no usable last part and is refused.
        const char* name;
    } cases[] = {
        {"a lamp's diode appears",
         Message({"add@/devices/usb1/0003:1D34:0004.0001/leds/dream_cheeky0:red", "ACTION=add",
                  "DEVPATH=/devices/usb1/0003:1D34:0004.0001/leds/dream_cheeky0:red", "SUBSYSTEM=leds", "SEQNUM=7"}),
         "add", "leds", "dream_cheeky0:red"},
        {"fields in another order, no end after the last",
         Message({"remove@/x", "SUBSYSTEM=leds", "DEVPATH=/devices/a/thingm1:blue:led2"}) + "ACTION=remove",
         "remove", "leds", "thingm1:blue:led2"},
        {"udev's own message", Message({"libudev", "ACTION=add", "DEVPATH=/a/b", "SUBSYSTEM=leds"}), nullptr, "", ""},
        {"no action", Message({"add@/a/b", "DEVPATH=/a/b", "SUBSYSTEM=leds"}), nullptr, "", ""},
        {"no device path", Message({"add@/a/b", "ACTION=add", "SUBSYSTEM=leds"}), nullptr, "", ""},
        {"a path that ends in ..", Message({"add@/a/..", "ACTION=add", "DEVPATH=/a/..", "SUBSYSTEM=leds"}), nullptr,
         "", ""},
        {"a path that ends in /", Message({"add@/a/", "ACTION=add", "DEVPATH=/a/", "SUBSYSTEM=leds"}), nullptr, "",
         ""},
        {"longer than the kernel ever sends", Message({"add@/a/b", "ACTION=add", "DEVPATH=/a/b", "SUBSYSTEM=leds"}) +
                                                   QByteArray(kMaxUeventBytes, 'x'),
         nullptr, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<KernelUevent> event = ParseKernelUevent(c.message);
        // Stops the test on a mismatch; past it, an empty event is an expected refusal with no
        // fields to compare.
        ASSERT_EQ(event.has_value(), c.action != nullptr);
        if (!event) continue;
        EXPECT_EQ(event->action, c.action);
        EXPECT_EQ(event->subsystem, c.subsystem);
        EXPECT_EQ(event->name, c.name);
    }
}

}  // namespace
}  // namespace sorbel::test
