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
    // Offsets into buffer_. Each byte is examined once, however the bytes
    // arrive: scanning resumes at pos_.
    qsizetype start_ = 0;        // the response in progress begins here
    qsizetype segment_ = 0;      // its current line part (after a literal) begins here
    qsizetype pos_ = 0;          // first byte not yet examined
    qsizetype literalLeft_ = 0;  // bytes of an announced literal still to come
    qsizetype ready_ = -1;       // end of a whole response not yet taken (before its CR LF)

    void Scan();
    void Break(const QString& why);
    void Compact();
    // Lets tests and the fuzz target see how much is held.
    friend struct ImapFramerProbe;
};

}  // namespace sorbel
