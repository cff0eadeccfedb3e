/*
 * Splits one uevent message at its NUL bytes and keeps the action, the subsystem and the device's
 * name. The summary only has to contain "@"; the values come from the KEY=value fields after it,
 * and a message that fails a check gives no event.
 */
#include "led/KernelUevent.h"

namespace sorbel {

namespace {
constexpr qsizetype kMaxNameBytes = 255;  // NAME_MAX
}

std::optional<KernelUevent> ParseKernelUevent(QByteArrayView message)
{
    if (message.size() > kMaxUeventBytes) return std::nullopt;
    // The first field is the summary "<action>@<devpath>".
    const qsizetype summaryEnd = message.indexOf('\0');
    const QByteArrayView summary = summaryEnd < 0 ? message : message.first(summaryEnd);
    if (!summary.contains('@')) return std::nullopt;

    KernelUevent event;
    QByteArrayView devpath;
    bool sawAction = false, sawSubsystem = false, sawPath = false;
    qsizetype at = summaryEnd < 0 ? message.size() : summaryEnd + 1;
    while (at < message.size()) {
        qsizetype end = message.indexOf('\0', at);
        // The last field may lack its NUL and then runs to the end of the message; at lands one
        // past the size, which ends the loop.
        if (end < 0) end = message.size();
        const QByteArrayView field = message.sliced(at, end - at);
        at = end + 1;
        if (field.startsWith("ACTION=")) {
            event.action = field.sliced(7).toByteArray();
            sawAction = true;
        } else if (field.startsWith("SUBSYSTEM=")) {
            event.subsystem = field.sliced(10).toByteArray();
            sawSubsystem = true;
        } else if (field.startsWith("DEVPATH=")) {
            devpath = field.sliced(8);
            sawPath = true;
        }
    }
    if (!sawAction || !sawSubsystem || !sawPath || event.action.isEmpty()) return std::nullopt;
    // "/devices/x/leds/input3::capslock" gives "input3::capslock"; a path that ends in "/" gives
    // an empty name and is turned down.
    const qsizetype slash = devpath.lastIndexOf('/');
    const QByteArrayView name = slash < 0 ? devpath : devpath.sliced(slash + 1);
    if (name.isEmpty() || name == "." || name == ".." || name.size() > kMaxNameBytes) return std::nullopt;
    event.name = name.toByteArray();
    return event;
}

}  // namespace sorbel
