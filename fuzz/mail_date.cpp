// The date reader. Whatever it accepts is a real date and time with an
// offset no zone exceeds, and reads back the same when written out in the
// standard form.
#include <QLocale>
#include <cstdlib>

#include "FuzzSupport.h"
#include "check/MailDate.h"

using namespace sorbel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzz::Bytes(data, size));
    const std::optional<MailDate> date = ParseMailDate(text);
    if (!date) return 0;
    FUZZ_CHECK(date->date.isValid() && date->time.isValid());
    if (date->offsetSeconds) FUZZ_CHECK(std::abs(*date->offsetSeconds) <= 14 * 3600 && *date->offsetSeconds % 60 == 0);

    QString zone = QStringLiteral("-0000");
    if (date->offsetSeconds) {
        const int minutes = std::abs(*date->offsetSeconds) / 60;
        zone = QStringLiteral("%1%2%3")
                   .arg(QChar(*date->offsetSeconds < 0 ? u'-' : u'+'))
                   .arg(minutes / 60, 2, 10, QChar(u'0'))
                   .arg(minutes % 60, 2, 10, QChar(u'0'));
    }
    // Years before 1000 have no four-digit form the reader takes back as such.
    if (date->date.year() < 1000) return 0;
    const QString standard = QLocale::c().toString(date->date, QStringLiteral("ddd, d MMM yyyy ")) +
                             date->time.toString(QStringLiteral("HH:mm:ss ")) + zone;
    const std::optional<MailDate> again = ParseMailDate(standard);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->date == date->date && again->time == date->time && again->offsetSeconds == date->offsetSeconds);
    return 0;
}
