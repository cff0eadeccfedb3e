#include "check/MailDate.h"

#include <algorithm>
#include <array>

namespace sorbel {

namespace {

constexpr std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<const char*, 12> kFullMonths = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};
constexpr std::array<const char*, 7> kDays = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
constexpr std::array<const char*, 7> kFullDays = {"monday", "tuesday",  "wednesday", "thursday",
                                                  "friday", "saturday", "sunday"};

struct ZoneName {
    const char* name;
    int hours;
};
// The obsolete zone names; "UTC" is not among them but is everywhere.
constexpr std::array<ZoneName, 11> kZones = {{{"ut", 0},
                                              {"utc", 0},
                                              {"gmt", 0},
                                              {"est", -5},
                                              {"edt", -4},
                                              {"cst", -6},
                                              {"cdt", -5},
                                              {"mst", -7},
                                              {"mdt", -6},
                                              {"pst", -8},
                                              {"pdt", -7}}};

bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool IsLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Walks the text token by token, passing over comments and folding
// whitespace between tokens.
class Scanner {
public:
    explicit Scanner(QStringView text) : text_(text) {}

    // Blanks, line breaks and comments (nested, with quoted pairs). False
    // for a comment that never ends.
    bool skipGaps()
    {
        while (pos_ < text_.size()) {
            const QChar c = text_[pos_];
            if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
                ++pos_;
            } else if (c == u'(') {
                if (!skipComment()) return false;
            } else {
                break;
            }
        }
        return true;
    }

    bool atEnd() const { return pos_ >= text_.size(); }
    qsizetype position() const { return pos_; }
    void rewind(qsizetype position) { pos_ = position; }
    QChar peek() const { return atEnd() ? QChar() : text_[pos_]; }
    bool take(QChar c)
    {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }

    // A run of ASCII digits (at most `maxDigits`; more is no number).
    std::optional<int> number(int minDigits, int maxDigits, int* digits = nullptr)
    {
        const qsizetype start = pos_;
        while (!atEnd() && IsDigit(text_[pos_])) ++pos_;
        const qsizetype n = pos_ - start;
        if (n < minDigits || n > maxDigits) return std::nullopt;
        if (digits) *digits = static_cast<int>(n);
        return text_.mid(start, n).toInt();
    }

    // A run of ASCII letters, lower-cased.
    QString word()
    {
        const qsizetype start = pos_;
        while (!atEnd() && IsLetter(text_[pos_])) ++pos_;
        return text_.mid(start, pos_ - start).toString().toLower();
    }

private:
    bool skipComment()
    {
        int depth = 0;
        while (pos_ < text_.size()) {
            const QChar c = text_[pos_++];
            if (c == u'\\') {
                ++pos_;
            } else if (c == u'(') {
                ++depth;
            } else if (c == u')' && --depth == 0) {
                return true;
            }
        }
        return false;
    }

    QStringView text_;
    qsizetype pos_ = 0;
};

template <std::size_t N>
int IndexOf(const std::array<const char*, N>& names, const QString& word)
{
    for (std::size_t i = 0; i < N; ++i)
        if (word == QLatin1String(names[i])) return static_cast<int>(i);
    return -1;
}

// No zone on Earth lies further from UTC.
constexpr int kMaxOffsetMinutes = 14 * 60;

// The zone after the time. False when something is there that is no zone.
bool ReadZone(Scanner& s, MailDate& result)
{
    if (s.peek() == u'+' || s.peek() == u'-') {
        const int sign = s.peek() == u'-' ? -1 : 1;
        s.take(s.peek());
        const std::optional<int> hhmm = s.number(4, 4);
        if (!hhmm) return false;
        const int hours = *hhmm / 100;
        const int minutes = *hhmm % 100;
        // An offset no zone has cannot be understood: like "-0000", the
        // zone is unknown, but the date and time stand.
        const bool understood = minutes <= 59 && hours * 60 + minutes <= kMaxOffsetMinutes;
        if (understood && !(sign < 0 && *hhmm == 0)) result.offsetSeconds = sign * (hours * 3600 + minutes * 60);
        if (!s.skipGaps()) return false;
        // Some mailers repeat the zone by name: "+0000 GMT".
        if (IsLetter(s.peek()) && s.word().size() > 5) return false;
        return true;
    }
    if (!IsLetter(s.peek())) return true;
    const QString name = s.word();
    if (name.size() > 5) return false;
    for (const ZoneName& z : kZones) {
        if (name == QLatin1String(z.name)) {
            result.offsetSeconds = z.hours * 3600;
            return true;
        }
    }
    return true;  // a military letter or a name we do not know: unknown zone
}

int MonthOf(const QString& name)
{
    const int month = IndexOf(kMonths, name);
    return month >= 0 ? month : IndexOf(kFullMonths, name);
}

// Two- and three-digit years of the obsolete syntax: 00-49 are 20xx,
// 50-999 count from 1900.
int FullYear(int year, int digits)
{
    if (digits == 2) return year + (year < 50 ? 2000 : 1900);
    if (digits == 3) return year + 1900;
    return year;
}

// The date part: "15 Oct 2002" as RFC 5322 writes it, "19-Nov-82" as
// RFC 850 did, or "February 5, 2003" with a four-digit year. Each names
// its month by name, so no reading is in doubt.
bool ReadDate(Scanner& s, MailDate& result)
{
    int day = 0;
    int month = -1;
    int year = 0;
    int yearDigits = 0;
    if (IsLetter(s.peek())) {
        month = MonthOf(s.word());
        if (month < 0 || !s.skipGaps()) return false;
        const std::optional<int> d = s.number(1, 2);
        if (!d || !s.skipGaps()) return false;
        day = *d;
        if (s.take(u',') && !s.skipGaps()) return false;
        const std::optional<int> y = s.number(4, 4, &yearDigits);
        if (!y) return false;
        year = *y;
    } else {
        const std::optional<int> d = s.number(1, 2);
        if (!d) return false;
        day = *d;
        const bool dashed = s.take(u'-');
        if (!dashed && !s.skipGaps()) return false;
        month = MonthOf(s.word());
        if (month < 0) return false;
        if (dashed ? !s.take(u'-') : !s.skipGaps()) return false;
        const std::optional<int> y = s.number(2, 4, &yearDigits);
        if (!y) return false;
        year = *y;
    }
    result.date = QDate(FullYear(year, yearDigits), month + 1, day);
    return result.date.isValid();
}

// hh:mm[:ss], or with dots (hh.mm[.ss]) as some mailers write it; one
// separator throughout.
bool ReadTime(Scanner& s, MailDate& result)
{
    const std::optional<int> hour = s.number(1, 2);
    if (!hour || !s.skipGaps()) return false;
    const QChar separator = s.peek();
    if ((separator != u':' && separator != u'.') || !s.take(separator) || !s.skipGaps()) return false;
    const std::optional<int> minute = s.number(2, 2);
    if (!minute || !s.skipGaps()) return false;
    int second = 0;
    if (s.take(separator)) {
        if (!s.skipGaps()) return false;
        const std::optional<int> sec = s.number(2, 2);
        if (!sec || !s.skipGaps()) return false;
        second = *sec;
    }
    // A leap second is a real time of day, one QTime cannot hold.
    if (*hour > 23 || *minute > 59 || second > 60) return false;
    result.time = QTime(*hour, *minute, std::min(second, 59));
    return true;
}

}  // namespace

std::optional<MailDate> ParseMailDate(QStringView text)
{
    Scanner s(text);
    MailDate result;
    if (!s.skipGaps()) return std::nullopt;

    // The weekday is only checked for being one; the date decides. A
    // month name may stand first instead.
    if (IsLetter(s.peek())) {
        const qsizetype start = s.position();
        const QString day = s.word();
        if (IndexOf(kDays, day) >= 0 || IndexOf(kFullDays, day) >= 0) {
            if (!s.skipGaps()) return std::nullopt;
            s.take(u',');
            if (!s.skipGaps()) return std::nullopt;
        } else if (MonthOf(day) >= 0) {
            s.rewind(start);
        } else {
            return std::nullopt;
        }
    }

    if (!ReadDate(s, result) || !s.skipGaps()) return std::nullopt;

    result.time = QTime(0, 0);
    if (IsDigit(s.peek())) {
        if (!ReadTime(s, result) || !ReadZone(s, result) || !s.skipGaps()) return std::nullopt;
    }
    if (!s.atEnd()) return std::nullopt;
    return result;
}

}  // namespace sorbel
