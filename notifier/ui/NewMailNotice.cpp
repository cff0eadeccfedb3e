/*
 * Turns header values and counts of new mail into short text for the notification and the tray
 * tooltip. NoticeLines decodes the sender and subject and passes each part through Shortened, with
 * SenderName first picking the display name out of the From value. NewMailTip lists the distinct
 * folders instead. The functions keep no state between calls.
 */
#include "ui/NewMailNotice.h"

#include <QTextDocument>
#include <algorithm>

#include "check/EncodedWords.h"

namespace sorbel {

namespace {

// A notification is a few lines on a small card: a subject of a thousand
// characters would push everything else off it.
constexpr qsizetype kMaxPart = 80;

QString Shortened(const QString& text)
{
    // Folds line breaks and runs of blanks into single spaces, so a part stays on one line. Longer
    // text becomes 79 characters and an ellipsis, 80 in all.
    const QString simple = text.simplified();
    if (simple.size() <= kMaxPart) return simple;
    return simple.left(kMaxPart - 1) + QChar(0x2026);
}

QString Unquoted(QString name)
{
    name = name.trimmed();
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
        name = name.mid(1, name.size() - 2).replace(QStringLiteral("\\\""), QStringLiteral("\""));
    return name.trimmed();
}

}  // namespace

QString SenderName(const QString& from)
{
    const QString decoded = DecodeEncodedWords(from).trimmed();
    // The last "<" is taken, so one inside the name stays part of it. For "Ann <x>" it is at 4:
    // the name is "Ann", and the fallback below would take 7 - 4 - 2 = 1 character, "x".
    const qsizetype open = decoded.lastIndexOf(u'<');
    if (open > 0 && decoded.endsWith(u'>')) {
        const QString name = Unquoted(decoded.left(open));
        if (!name.isEmpty()) return name;
    }
    if (open >= 0 && decoded.endsWith(u'>')) return decoded.mid(open + 1, decoded.size() - open - 2).trimmed();
    return decoded;
}

QStringList NoticeLines(const QVector<NewMailItem>& latest, int total)
{
    QStringList lines;
    // With five items and a total of 7, three are named and the last line reads "and 4 more".
    const qsizetype named = std::min<qsizetype>(latest.size(), kNamedMessages);
    for (qsizetype k = 0; k < named; ++k) {
        const QString sender = Shortened(SenderName(latest[k].From));
        const QString subject = Shortened(DecodeEncodedWords(latest[k].Subject));
        // If one part is empty the other stands alone, without the dash.
        QString line = sender.isEmpty() || subject.isEmpty() ? (sender.isEmpty() ? subject : sender)
                                                             : sender + QStringLiteral(" \u2014 ") + subject;
        if (!latest[k].Folder.isEmpty()) line += QStringLiteral(" (") + Shortened(latest[k].Folder) + u')';
        lines << line;
    }
    if (total > named) lines << QStringLiteral("and %1 more").arg(total - named);
    return lines;
}

QString NewMailTip(int count, const QVector<NewMailItem>& latest)
{
    if (count <= 0) return QStringLiteral("Tarvin");
    QString tip = count == 1 ? QStringLiteral("1 new message") : QStringLiteral("%1 new messages").arg(count);
    QStringList folders;
    for (const NewMailItem& item : latest) {
        const QString folder = Shortened(item.Folder);
        // Folders are compared after shortening and keep the order in which they first appear.
        if (!folder.isEmpty() && !folders.contains(folder)) folders << folder;
    }
    if (!folders.isEmpty()) tip += QStringLiteral(" (") + folders.join(QStringLiteral(", ")) + u')';
    // Folder names are the server's: one that Qt would take for markup
    // ("<b>x</b>", "&lt;") is shown as written, escaped inside rich text.
    if (Qt::mightBeRichText(tip)) tip = QStringLiteral("<qt>") + tip.toHtmlEscaped() + QStringLiteral("</qt>");
    return tip;
}

}  // namespace sorbel
