// The LED-class code against the kernel's own hid-led, with USB webmail lamps
// posed through uhid in a qemu guest (see LampGuest.cpp): what the lamp
// receives is what a user would see.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "GuestKernel.h"

using sorbel::testing::BootGuest;
using sorbel::testing::GuestRun;
using sorbel::testing::LinesStartingWith;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

struct Report {
    std::string phase;
    long ms = 0;
    char kind = '?';  // f: feature report (SET_REPORT), o: output report
    std::vector<int> bytes;
};

// What one lamp showed in a run of the guest program.
struct LampRun {
    std::map<std::string, std::string> facts;
    std::vector<Report> reports;

    std::vector<Report> Phase(const std::string& phase) const
    {
        std::vector<Report> in;
        std::copy_if(reports.begin(), reports.end(), std::back_inserter(in),
                     [&](const Report& r) { return r.phase == phase; });
        return in;
    }
};

std::map<std::string, LampRun> ParseLamps(const std::string& output)
{
    std::map<std::string, LampRun> lamps;
    for (const auto& line : LinesStartingWith(output, "fact ")) {
        const auto space = line.find(' ');
        const auto equals = line.find('=', space);
        if (space == std::string::npos || equals == std::string::npos) continue;
        lamps[line.substr(0, space)].facts[line.substr(space + 1, equals - space - 1)] = line.substr(equals + 1);
    }
    for (const auto& line : LinesStartingWith(output, "report ")) {
        std::istringstream in(line);
        std::string family, hex;
        Report report;
        in >> family >> report.phase >> report.ms >> report.kind >> hex;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) report.bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
        lamps[family].reports.push_back(report);
    }
    return lamps;
}

// How a lamp's reports carry its colour, and what red looks like on it.
struct LampKind {
    const char* family;
    char reportKind;
    std::size_t reportSize;
    // The red, green and blue a report shows, given the lamp's facts.
    std::function<std::vector<int>(const std::vector<int>&)> colour;
    std::function<std::vector<int>(const LampRun&)> red;
    std::function<std::vector<int>(const LampRun&)> blue;
};

const LampKind kLamps[] = {
    // Red, green and blue as bytes 1 to 3, each up to max_brightness.
    {"dream_cheeky", 'f', 9, [](const std::vector<int>& b) { return std::vector<int>{b[1], b[2], b[3]}; },
     [](const LampRun& lamp) { return std::vector<int>{std::stoi(lamp.facts.at("max_brightness")), 0, 0}; },
     [](const LampRun& lamp) { return std::vector<int>{0, 0, std::stoi(lamp.facts.at("max_brightness"))}; }},
    // One colour index in byte 1 made from all three diodes: red is 2, blue
    // 3, dark 0.
    {"riso_kagaku", 'o', 6, [](const std::vector<int>& b) { return std::vector<int>{b[1]}; },
     [](const LampRun&) { return std::vector<int>{2}; }, [](const LampRun&) { return std::vector<int>{3}; }},
};

long Median(std::vector<long> values)
{
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The reports blink `lit` in the rhythm asked for (200 ms light, 600 ms
// dark), lit first.
void ExpectBlinked(const LampKind& kind, const std::vector<Report>& blink, const std::vector<int>& lit)
{
    ASSERT_GE(blink.size(), 8u);
    const std::vector<int> dark(lit.size(), 0);
    std::vector<long> light, darkTimes;
    for (std::size_t i = 0; i < blink.size(); ++i) {
        SCOPED_TRACE("report " + std::to_string(i));
        ASSERT_EQ(blink[i].kind, kind.reportKind);
        ASSERT_EQ(blink[i].bytes.size(), kind.reportSize);
        // Light first, then dark, by turns.
        EXPECT_EQ(kind.colour(blink[i].bytes), i % 2 == 0 ? lit : dark);
        if (i + 1 < blink.size()) (i % 2 == 0 ? light : darkTimes).push_back(blink[i + 1].ms - blink[i].ms);
    }
    // The kernel counts in ticks, and a busy host stretches a phase now and
    // then: the median must sit near the time asked for.
    const long lightMs = Median(light), darkMs = Median(darkTimes);
    EXPECT_TRUE(lightMs >= 150 && lightMs <= 300) << "light " << lightMs << " ms";
    EXPECT_TRUE(darkMs >= 450 && darkMs <= 900) << "dark " << darkMs << " ms";
}

// The lamp blinked red, then went dark and stayed dark.
void ExpectBlinkedRedThenDark(const LampKind& kind, const LampRun& lamp, const std::string& suffix)
{
    ExpectBlinked(kind, lamp.Phase("blink" + suffix), kind.red(lamp));
    const std::vector<int> dark(kind.red(lamp).size(), 0);
    const auto off = lamp.Phase("off" + suffix);
    ASSERT_FALSE(off.empty());
    for (const auto& report : off) EXPECT_EQ(kind.colour(report.bytes), dark);
    EXPECT_EQ(lamp.facts.at("delay-files-after-off"), "gone");
}

// What the lamp showed, phase by phase: a lamp of several diodes gets one
// report for each diode written, each with the whole colour, so a phase is
// a run of reports of one colour; dark reports before the first light show
// nothing new.
std::vector<Report> Shown(const LampKind& kind, const std::vector<Report>& reports)
{
    std::vector<Report> phases;
    for (const Report& report : reports) {
        if (report.bytes.size() != kind.reportSize) {
            phases.push_back(report);  // for the check to show
            continue;
        }
        const auto colour = kind.colour(report.bytes);
        const bool dark = std::all_of(colour.begin(), colour.end(), [](int c) { return c == 0; });
        if (phases.empty() ? dark : kind.colour(phases.back().bytes) == colour) continue;
        phases.push_back(report);
    }
    return phases;
}

// One boot running one scenario of LampGuest.cpp for each lamp.
GuestRun RunScenario(const std::string& scenario)
{
    return BootGuest({
        .modules = {"uhid", "hid-led", "ledtrig-timer"},
        .files = {{LAMP_GUEST, "/guest/lamp-guest"}},
        .run = "/guest/lamp-guest " + scenario,
    });
}

}  // namespace

// Light, dark, unplug while a brightness file is held open, replug, light
// again.
TEST(LampKernelTest, LightUnplugReplug)
{
    const GuestRun run = RunScenario("light-unplug-replug");
    if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
    ASSERT_TRUE(run.finished) << run.console;
    std::printf("%s", run.output.c_str());  // the kernel's facts, for the log
    ASSERT_EQ(run.exitStatus, 0) << run.console;

    const auto lamps = ParseLamps(run.output);
    const auto uevents = LinesStartingWith(run.output, "uevent ");
    for (const auto& kind : kLamps) {
        SCOPED_TRACE(kind.family);
        ASSERT_EQ(lamps.count(kind.family), 1u);
        const LampRun& lamp = lamps.at(kind.family);
        const std::string name = std::string(kind.family) + "0";
        EXPECT_EQ(lamp.facts.at("diodes"), name + ":blue," + name + ":green," + name + ":red");
        EXPECT_THAT(lamp.facts.at("trigger"), StartsWith("[none]"));
        EXPECT_THAT(lamp.facts.at("trigger-while-blinking"), HasSubstr("[timer]"));
        EXPECT_EQ(lamp.facts.at("delays"), "200/600");
        ExpectBlinkedRedThenDark(kind, lamp, "");

        // Pulled out: the held file refuses, the folder is gone, the device
        // cannot be opened.
        EXPECT_EQ(lamp.facts.at("write-to-held-brightness"), "No such device");
        EXPECT_EQ(lamp.facts.at("open-in-held-folder"), "No such file or directory");
        EXPECT_EQ(lamp.facts.at("can-open-after-unplug"), "no");

        // Back under the same names, dark and untriggered, and it lights again.
        EXPECT_EQ(lamp.facts.at("diodes-again"), lamp.facts.at("diodes"));
        EXPECT_THAT(lamp.facts.at("trigger-again"), StartsWith("[none]"));
        EXPECT_EQ(lamp.facts.at("brightness-again"), "0");
        ExpectBlinkedRedThenDark(kind, lamp, "-again");

        for (const char* event : {"add@", "remove@"})
            EXPECT_THAT(uevents, Contains(AllOf(StartsWith(event), EndsWith("/leds/" + name + ":red"))).Times(2));
        EXPECT_THAT(uevents, Contains(HasSubstr(name + ":red TRIGGER=timer")).Times(2));
    }
    // The Dream Cheeky's probe: one feature report, answered, before any light.
    const auto probe = lamps.at("dream_cheeky").Phase("probe");
    ASSERT_EQ(probe.size(), 1u);
    EXPECT_EQ(probe.front().kind, 'f');
    EXPECT_EQ(probe.front().bytes.size(), 9u);
}

// The program's LED access, set to a lamp by its lamp name, blinks it blue
// by its own clock; pulled out, the on-screen LED stands in; plugged in
// again, the kernel's uevent alone brings the lamp back, blinking blue.
TEST(LampKernelTest, TakenBackOnReplug)
{
    const GuestRun run = RunScenario("takeback");
    if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
    ASSERT_TRUE(run.finished) << run.console;
    std::printf("%s", run.output.c_str());
    ASSERT_EQ(run.exitStatus, 0) << run.console;
    EXPECT_THAT(LinesStartingWith(run.output, "warning "), ::testing::IsEmpty());

    const auto lamps = ParseLamps(run.output);
    for (const auto& kind : kLamps) {
        SCOPED_TRACE(kind.family);
        ASSERT_EQ(lamps.count(kind.family), 1u);
        const LampRun& lamp = lamps.at(kind.family);
        EXPECT_EQ(lamp.facts.at("state-at-start"), "lamp");
        EXPECT_EQ(lamp.facts.at("state-unplugged"), "screen");
        EXPECT_THAT(lamp.facts.at("notice-unplugged"), HasSubstr("is not plugged in"));
        EXPECT_EQ(lamp.facts.at("state-replugged"), "lamp");
        EXPECT_THAT(lamp.facts.at("notice-replugged"), HasSubstr("is plugged in"));
        // Said once each way, and the window never closed.
        EXPECT_EQ(lamp.facts.at("notices"), "2");
        EXPECT_EQ(lamp.facts.at("closed"), "no");
        ExpectBlinked(kind, Shown(kind, lamp.Phase("blink")), kind.blue(lamp));

        // The lamp's probe comes first again; what follows is the program's.
        auto replug = lamp.Phase("replug");
        const auto probe = lamp.Phase("probe");
        ASSERT_GE(replug.size(), probe.size());
        for (std::size_t i = 0; i < probe.size(); ++i) EXPECT_EQ(replug[i].bytes, probe[i].bytes);
        replug.erase(replug.begin(), replug.begin() + static_cast<std::ptrdiff_t>(probe.size()));
        ExpectBlinked(kind, Shown(kind, replug), kind.blue(lamp));
    }
}
