#include "check/HeaderFields.h"

#include <QCryptographicHash>
#include <array>

#include "check/MailDate.h"

namespace sorbel {

namespace {

constexpr std::array<const char*, 12> kAbbreviations = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> kFullNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

QString TrimSpaces(QStringView text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text[from] == u' ') ++from;
    while (to > from && text[to - 1] == u' ') --to;
    return text.mid(from, to - from).toString();
}

// The text between the first "<" and the next ">", as far as they exist.
QString InsideAngles(const QString& value)
{
    QStringView v(value);
    const qsizetype open = v.indexOf(u'<');
    if (open >= 0) v = v.mid(open + 1);
    const qsizetype close = v.indexOf(u'>');
    if (close >= 0) v = v.left(close);
    return TrimSpaces(v);
}

}  // namespace

QString HeaderBlock(const QString& topReply)
{
    QStringView r(topReply);
    const qsizetype statusEnd = r.indexOf(u"\r\n");
    if (statusEnd < 0) return {};
    r = r.mid(statusEnd + 2);
    if (r.startsWith(u"\r\n")) return {};
    const qsizetype end = r.indexOf(u"\r\n\r\n");
    return (end < 0 ? r : r.left(end + 2)).toString();
}

std::optional<QString> HeaderField(const QString& topReply, QStringView name)
{
    const QString block = HeaderBlock(topReply);
    QStringView rest(block);
    while (!rest.isEmpty()) {
        qsizetype lineEnd = rest.indexOf(u"\r\n");
        if (lineEnd < 0) lineEnd = rest.size();
        const QStringView line = rest.left(lineEnd);
        rest = rest.mid(std::min(lineEnd + 2, rest.size()));
        if (line.size() <= name.size() || line[name.size()] != u':' ||
            line.left(name.size()).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // Unfold: a line that starts with a blank continues the field.
        QString value = line.mid(name.size() + 1).toString();
        while (rest.startsWith(u' ') || rest.startsWith(u'\t')) {
            qsizetype end = rest.indexOf(u"\r\n");
            if (end < 0) end = rest.size();
            value += rest.left(end);
            rest = rest.mid(std::min(end + 2, rest.size()));
        }
        return value;
    }
    return std::nullopt;
}

std::optional<QString> SenderAddress(const QString& topReply)
{
    const std::optional<QString> from = HeaderField(topReply, u"From");
    if (!from) return std::nullopt;
    return InsideAngles(*from);
}

QString MessageIdentifier(const QString& topReply)
{
    if (const std::optional<QString> id = HeaderField(topReply, u"Message-ID")) {
        QString value = InsideAngles(*id);
        if (!value.isEmpty()) return value;
    }
    const QByteArray digest =
        QCryptographicHash::hash(HeaderBlock(topReply).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("sha256-") + QString::fromLatin1(digest.toHex());
}

QString MonthFullName(const QString& abbreviation, const QDate& today)
{
    for (std::size_t i = 0; i < kAbbreviations.size(); ++i)
        if (abbreviation == QLatin1String(kAbbreviations[i])) return QString::fromLatin1(kFullNames[i]);
    return QString::fromLatin1(kFullNames[static_cast<std::size_t>(today.month() - 1)]);
}

QString MonthFullName(const QString& abbreviation)
{
    return MonthFullName(abbreviation, QDate::currentDate());
}

std::optional<QDate> MessageDate(const QString& topReply)
{
    const std::optional<QString> field = HeaderField(topReply, u"Date");
    if (!field) return std::nullopt;
    const std::optional<MailDate> date = ParseMailDate(*field);
    if (!date) return std::nullopt;
    return date->date;
}

}  // namespace sorbel
