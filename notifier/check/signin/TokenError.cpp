/*
 * Turns the JSON a server sends when it refuses a token into a short text for the user. Parse
 * bounds the input and filters its fields, and Describe builds the sentence from what is left.
 */
#include "check/signin/TokenError.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace sorbel {

namespace {

// Only what can be shown safely: printable ASCII, cut to the cap.
QString Printable(const QJsonValue& value)
{
    if (!value.isString()) return {};
    QString out;
    for (const QChar c : value.toString()) {
        // The cap counts characters kept, not read: dropped ones, such as a line break, use up
        // none of the 100.
        if (out.size() >= TokenError::kMaxField) break;
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f) out += c;
    }
    return out;
}

}  // namespace

TokenError TokenError::Parse(const QByteArray& json)
{
    TokenError e;
    if (json.size() > kMaxJson) return e;
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject()) return e;
    const QJsonObject o = doc.object();
    // Set before the fields are read: an object without a string status still counts as parsed,
    // and Describe then leaves out the brackets.
    e.parsed = true;
    e.status = Printable(o.value(QLatin1String("status")));
    e.scope = Printable(o.value(QLatin1String("scope")));
    return e;
}

QString TokenError::Describe() const
{
    QString text = QStringLiteral("the server refused the token");
    if (!status.isEmpty()) text += QStringLiteral(" (") + status + QStringLiteral(")");
    return text;
}

}  // namespace sorbel
