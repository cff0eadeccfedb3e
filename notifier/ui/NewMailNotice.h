#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include "check/CheckUi.h"

namespace sorbel {

// What the desktop shows of the mail that lit the LED.

// At most this many messages are named in the notification.
inline constexpr int kNamedMessages = 3;

// The notification's body lines: "sender — subject" for the first
// kNamedMessages of `latest` (newest first), with the folder after it when
// the mail was filed elsewhere than INBOX ("Ann — Re: the report
// (Lists/dev)"), then "and N more" when `total` is larger. Header text is decoded (RFC 2047) and plain: the
// notifier escapes it for servers that read markup.
QStringList NoticeLines(const QVector<NewMailItem>& latest, int total);

// The name a person goes by in a "From:" value: the display name when
// there is one, else the address.
QString SenderName(const QString& from);

// The tray icon's tooltip: "Tarvin" with no new mail, else "1 new message"
// or "N new messages", followed by the folders other than INBOX that the
// `latest` messages were filed in ("2 new messages (Lists/dev)").
QString NewMailTip(int count, const QVector<NewMailItem>& latest = {});

}  // namespace sorbel
