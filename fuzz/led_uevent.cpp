// The kernel's uevent messages, as a program without udev reads them from
// its netlink socket. Whatever the reader takes names one device (a name
// that cannot leave the LED folder) with an action, and reads back the same
// when written out as the kernel writes it.
#include "Check.h"
#include "led/KernelUevent.h"

using namespace sorbel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView message(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<KernelUevent> event = ParseKernelUevent(message);
    if (!event) return 0;
    FUZZ_CHECK(message.size() <= kMaxUeventBytes);
    FUZZ_CHECK(!event->action.isEmpty() && !event->action.contains('\0'));
    FUZZ_CHECK(!event->subsystem.contains('\0'));
    FUZZ_CHECK(!event->name.isEmpty() && event->name.size() <= 255);
    FUZZ_CHECK(!event->name.contains('/') && !event->name.contains('\0'));
    FUZZ_CHECK(event->name != "." && event->name != "..");

    const QByteArray again = event->action + "@/devices/x/" + event->name + '\0' + "ACTION=" + event->action +
                             '\0' + "DEVPATH=/devices/x/" + event->name + '\0' + "SUBSYSTEM=" + event->subsystem +
                             '\0';
    const std::optional<KernelUevent> back = ParseKernelUevent(again);
    FUZZ_CHECK(back && back->action == event->action && back->name == event->name &&
               back->subsystem == event->subsystem);
    return 0;
}
