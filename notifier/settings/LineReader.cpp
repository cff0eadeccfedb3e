/*
 * Loads a settings file into memory as a whole and takes its lines apart. LineReader::open gets
 * the bytes from ReadSettingsBytes, decodes them as UTF-8 and cuts them into a list, which next
 * then hands out in order. SplitKeyValue and ParseInt16 work on one such line or value and keep no
 * state.
 */
#include "settings/LineReader.h"

#include <QFile>
#include <algorithm>
#include <QFileInfo>

namespace sorbel {

namespace {
// A real settings file is a few hundred bytes; anything this large is not
// one, and reading it whole would only waste memory.
constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;
}  // namespace

bool ReadSettingsBytes(const QString& path, QByteArray& bytes)
{
    bytes.clear();
    QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxFileSize) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // Asking for no more than the file holds keeps the buffer its size.
    bytes = file.read(std::min(file.size(), kMaxFileSize) + 1);
    // The read asked for one byte beyond the size, so a file that grew past the limit since the
    // first check is caught here.
    return file.error() == QFileDevice::NoError && bytes.size() <= kMaxFileSize;
}

bool LineReader::open(const QString& path)
{
    lines_.clear();
    pos_ = 0;
    QByteArray bytes;
    if (!ReadSettingsBytes(path, bytes)) return false;

    const QString text = QString::fromUtf8(bytes);
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') continue;
        lines_ << text.mid(start, i - start);
        // CR LF is one line end: "a\r\nb" gives "a" and "b", with no empty line between.
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < n) lines_ << text.mid(start);
    return true;
}

bool LineReader::next(QString& line)
{
    if (atEnd()) return false;
    line = lines_[pos_++];
    return true;
}

KeyValue SplitKeyValue(const QString& line)
{
    KeyValue kv;
    // A split gives at least one piece, even for an empty line. "a=b=c" gives key "a" and value
    // "b"; the rest is dropped.
    const QStringList pieces = line.split(u'=');
    kv.key = pieces[0];
    if (pieces.size() > 1) {
        kv.value = pieces[1];
        kv.hasValue = true;
    }
    return kv;
}

bool ParseInt16(const QString& text, std::int16_t& out)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    qsizetype i = 0;
    if (t[0] == u'+' || t[0] == u'-') i = 1;
    if (i == t.size()) return false;
    for (qsizetype j = i; j < t.size(); ++j)
        if (t[j] < u'0' || t[j] > u'9') return false;
    bool ok = false;
    const int v = t.toInt(&ok);
    // "40000" fits an int but not 16 bits, so it is refused and `out` keeps its old value.
    if (!ok || v < -32768 || v > 32767) return false;
    out = static_cast<std::int16_t>(v);
    return true;
}

}  // namespace sorbel
