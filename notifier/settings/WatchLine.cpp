/*
 * Turns a choice of watched folders into one line of text and back. The text is a bare * for
 * AllButUsual, otherwise quoted names separated by single spaces. Both directions apply the same
 * name check and return nullopt rather than a partial list.
 */
#include "settings/WatchLine.h"

namespace sorbel {

namespace {

bool Storable(const QString& name)
{
    for (const QChar c : name)
        if (c == u'\r' || c == u'\n' || c == u'\0') return false;
    return !name.isEmpty();
}

}  // namespace

std::optional<QString> WatchValue(const WatchedFolders& folders)
{
    // Names is ignored here; a folder called * stays distinct because it is written in quotes.
    if (folders.AllButUsual) return QStringLiteral("*");
    QString value;
    for (const QString& name : folders.Names) {
        if (!Storable(name)) return std::nullopt;
        if (!value.isEmpty()) value += u' ';
        value += u'"';
        for (const QChar c : name) {
            // The name a"b is written "a\"b", so its inner quote cannot end it early.
            if (c == u'"' || c == u'\\') value += u'\\';
            value += c;
        }
        value += u'"';
    }
    return value;
}

std::optional<WatchedFolders> ReadWatchValue(const QString& value)
{
    WatchedFolders folders;
    if (value == u"*") {
        folders.AllButUsual = true;
        return folders;
    }
    qsizetype at = 0;
    while (at < value.size()) {
        // A trailing space passes here but fails the opening-quote check below.
        if (!folders.Names.isEmpty()) {
            if (value[at] != u' ') return std::nullopt;
            ++at;
        }
        if (at >= value.size() || value[at] != u'"') return std::nullopt;
        QString name;
        for (++at;; ++at) {
            if (at >= value.size()) return std::nullopt;
            QChar c = value[at];
            if (c == u'"') break;
            if (c == u'\\') {
                if (++at >= value.size()) return std::nullopt;
                c = value[at];
                if (c != u'"' && c != u'\\') return std::nullopt;
            }
            name += c;
        }
        // Steps over the closing quote, where the loop stopped.
        ++at;
        if (!Storable(name)) return std::nullopt;
        folders.Names.append(name);
    }
    return folders;
}

}  // namespace sorbel
