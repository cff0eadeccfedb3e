#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace sorbel {

// Reads a settings-style text file whole and hands it out line by line. A
// line ends at CR LF, LF or a lone CR; the end marks are not part of it.
// The file is read and closed at once, so no reader holds it open.
class LineReader {
public:
    // False when the file is missing, is not a plain file, cannot be read,
    // or is beyond any sane settings size.
    bool open(const QString& path);

    // The next line into `line`; false at the end of the file.
    bool next(QString& line);
    bool atEnd() const { return pos_ >= lines_.size(); }

private:
    QStringList lines_;
    qsizetype pos_ = 0;
};

// The bytes of a settings-style file: false when it is missing, is not a
// plain file, cannot be read, or is beyond any sane settings size.
bool ReadSettingsBytes(const QString& path, QByteArray& bytes);

// A value line split at every "=": piece 0 is the key, piece 1 the value.
struct KeyValue {
    QString key;
    QString value;
    bool hasValue = false;  // the line held at least one "="
};
KeyValue SplitKeyValue(const QString& line);

// A signed 16-bit number: optional blanks around, optional sign, decimal
// digits. Nothing else counts as a number.
bool ParseInt16(const QString& text, std::int16_t& out);

}  // namespace sorbel
