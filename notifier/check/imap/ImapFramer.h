#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace sorbel {

// Cuts the bytes an IMAP server sends into whole responses, however TCP
// split or merged them: a response is one line plus every literal that the
// line announces ("{n}" or "{n+}" at its end, then n bytes, then the line
// goes on), so a FETCH with header text comes out as one piece. Everything
// it holds is capped; past a cap the framer is broken and stays so until
// cleared, and the session ends with Why() as its reason.
class ImapFramer {
public:
    // One line without its literals: big enough for a SEARCH that lists a
    // million UIDs.
    static constexpr qsizetype kMaxLine = 8 * 1024 * 1024;
    // One literal: we only ever ask for a few header fields.
    static constexpr qsizetype kMaxLiteral = 1024 * 1024;
    // A whole response: its lines and literals together.
    static constexpr qsizetype kMaxResponse = 16 * 1024 * 1024;

    ImapFramer(qsizetype maxLine = kMaxLine, qsizetype maxLiteral = kMaxLiteral,
               qsizetype maxResponse = kMaxResponse);

    // Bytes as they came from the socket. A response in progress that
    // passes a cap breaks the framer at once (the bytes are dropped), so
    // memory stays bounded whatever the server sends.
    void Append(QByteArrayView bytes);

    // The next whole response, exactly as sent without its final CR LF
    // (literals and the line parts around them included); nothing while
    // it is incomplete or the framer is broken.
    std::optional<QByteArray> Next();

    bool Broken() const;
    // Why it broke, for the user: "the server sent a line longer than ...".
    QString Why() const;

    // Drops everything held, and the broken state.
    void Clear();
    // Nothing held, no response in progress.
    bool IsEmpty() const;

private:
    qsizetype maxLine_, maxLiteral_, maxResponse_;
    QByteArray buffer_;
    QString why_;
    // The implementation may add what it needs here.
};

}  // namespace sorbel
