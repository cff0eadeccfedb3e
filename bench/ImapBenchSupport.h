#pragma once

// What the IMAP benchmarks share: their figures' output, quantiles,
// pacing, resident memory, and a RecordingUi that times the LED.
#include <QFile>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <vector>

#include "RecordingUi.h"
#include "RunEvents.h"

namespace sorbel::bench {

using Clock = std::chrono::steady_clock;

inline void Print(const char* name, double value) { std::printf("%s %.3f\n", name, value); }
inline void Print(const QByteArray& name, double value) { Print(name.constData(), value); }
inline void Note(const QString& text) { std::printf("note %s\n", qPrintable(text)); }

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline double Quantile(std::vector<double> values, double q)
{
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(q * (values.size() - 1) + 0.5));
    return values[at];
}

// Pacing between steps, so that each step starts from a connection back in
// IDLE (a benchmark's pause, not a wait for a condition).
inline void Settle(int ms)
{
    test::RunEventsUntil([] { return false; }, ms);
}

// After giving the heap's free memory back, so that what the accounts
// take is not hidden in what earlier work left free.
inline long ResidentKiB()
{
    ::malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The program's side: the sweep and the push path as the main window
// drives them, with the LED calls timed, and the sweep's start. With
// `traceLines` set, every transcript line is kept with its time from the
// sweep's start (which command waited for what).
class TimedUi : public test::RecordingUi {
public:
    void ClearTranscript() override
    {
        test::RecordingUi::ClearTranscript();
        sweptAt = Clock::now();
        trace.clear();
    }
    void SetStatusText(const QString& text) override
    {
        test::RecordingUi::SetStatusText(text);
        if (traceLines) trace << QStringLiteral("%1 ms status: %2").arg(Ms(Clock::now() - sweptAt), 7, 'f', 1).arg(text);
    }
    void AppendTranscript(const QString& text) override
    {
        test::RecordingUi::AppendTranscript(text);
        if (traceLines) trace << QStringLiteral("%1 ms %2").arg(Ms(Clock::now() - sweptAt), 7, 'f', 1).arg(text.trimmed());
    }
    void SetLED(Flag onOff, std::uint8_t lightDelay, std::uint8_t darkDelay) override
    {
        test::RecordingUi::SetLED(onOff, lightDelay, darkDelay);
        if (onOff == kOn) {
            ++lit;
            litAt = Clock::now();
            if (traceLines) trace << QStringLiteral("%1 ms LED on").arg(Ms(litAt - sweptAt), 7, 'f', 1);
        }
    }
    int lit = 0;
    Clock::time_point litAt, sweptAt;
    bool traceLines = false;
    QStringList trace;
};

}  // namespace sorbel::bench
