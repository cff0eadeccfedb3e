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

// The zone after the time. False when something is there that is no zone.
bool ReadZone(Scanner& s, MailDate& result)
{
    if (s.peek() == u'+' || s.peek() == u'-') {
        const int sign = s.peek() == u'-' ? -1 : 1;
        s.take(s.peek());
        const std::optional<int> hhmm = s.number(4, 4);
        if (!hhmm || *hhmm % 100 > 59) return false;
        // "-0000" says the zone is unknown.
        if (!(sign < 0 && *hhmm == 0)) result.offsetSeconds = sign * (*hhmm / 100 * 3600 + *hhmm % 100 * 60);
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

}  // namespace

std::optional<MailDate> ParseMailDate(QStringView text)
{
    Scanner s(text);
    MailDate result;
    if (!s.skipGaps()) return std::nullopt;

    // The weekday is only checked for being one; the date decides.
    if (IsLetter(s.peek())) {
        const QString day = s.word();
        if (IndexOf(kDays, day) < 0 && IndexOf(kFullDays, day) < 0) return std::nullopt;
        if (!s.skipGaps()) return std::nullopt;
        s.take(u',');
        if (!s.skipGaps()) return std::nullopt;
    }

    const std::optional<int> day = s.number(1, 2);
    if (!day || !s.skipGaps()) return std::nullopt;
    const QString monthName = s.word();
    int month = IndexOf(kMonths, monthName);
    if (month < 0) month = IndexOf(kFullMonths, monthName);
    if (month < 0 || !s.skipGaps()) return std::nullopt;
    int yearDigits = 0;
    std::optional<int> year = s.number(2, 4, &yearDigits);
    if (!year) return std::nullopt;
    if (yearDigits == 2) *year += *year < 50 ? 2000 : 1900;
    else if (yearDigits == 3) *year += 1900;
    result.date = QDate(*year, month + 1, *day);
    if (!result.date.isValid() || !s.skipGaps()) return std::nullopt;

    result.time = QTime(0, 0);
    if (IsDigit(s.peek())) {
        const std::optional<int> hour = s.number(1, 2);
        if (!hour || !s.skipGaps() || !s.take(u':') || !s.skipGaps()) return std::nullopt;
        const std::optional<int> minute = s.number(2, 2);
        if (!minute || !s.skipGaps()) return std::nullopt;
        int second = 0;
        if (s.take(u':')) {
            if (!s.skipGaps()) return std::nullopt;
            const std::optional<int> sec = s.number(2, 2);
            if (!sec || !s.skipGaps()) return std::nullopt;
            second = *sec;
        }
        // A leap second is a real time of day, one QTime cannot hold.
        if (*hour > 23 || *minute > 59 || second > 60) return std::nullopt;
        result.time = QTime(*hour, *minute, std::min(second, 59));
        if (!ReadZone(s, result) || !s.skipGaps()) return std::nullopt;
    }
    if (!s.atEnd()) return std::nullopt;
    return result;
}

}  // namespace sorbel
