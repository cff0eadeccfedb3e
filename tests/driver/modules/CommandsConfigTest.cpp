/*
 * Checks how command lines are split into words, how config text becomes four commands plus a list
 * of problems, and which files are refused outright. Splitting and parsing work on text in memory;
 * the load test writes a real file and varies its mode, size and owner. A refused line costs just
 * that line, while a refused file leaves every command empty.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "modules/CommandsConfig.h"

using namespace harnel::commands;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Words = std::vector<std::string>;
using namespace std::string_view_literals;

TEST(CommandsConfigTest, SplitCommandLine)
{
    struct Case {
        const char* line;
        Words words;
    };
    // Quotes and backslashes are gone from the words. Single quotes keep a backslash as it is, ""
    // yields an empty word, quoted and bare parts that touch form one word, and a line of white
    // space yields none.
    const Case cases[] = {
        {"  xdotool   key  ctrl+c ", {"xdotool", "key", "ctrl+c"}},
        {"notify-send \"Side button\" 'a\\b'", {"notify-send", "Side button", "a\\b"}},
        {"sh -c 'echo \"$HOME\" > /tmp/x'", {"sh", "-c", "echo \"$HOME\" > /tmp/x"}},
        {"say \"a \\\"quoted\\\" \\\\ word\" \"\"", {"say", "a \"quoted\" \\ word", ""}},
        {"a\\ b c\"d e\"f", {"a b", "cd ef"}},
        {"\t", {}},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto words = SplitCommandLine(c.line, &error);
        ASSERT_TRUE(words) << c.line << ": " << error;
        EXPECT_EQ(*words, c.words) << c.line;
    }
    // The sv suffix keeps the length of the literal, so the text after the NUL byte is part of the
    // input; a plain C string would end there.
    for (const std::string_view bad : {"echo 'open"sv, "echo \"open"sv, "echo \"open\\\""sv, "trailing\\"sv,
                                       "notify-send 'Back\0 button'"sv}) {
        std::string error;
        EXPECT_FALSE(SplitCommandLine(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(CommandsConfigTest, ParseLines)
{
    const CommandsConfig config = ParseCommandsConfig(
        "# side buttons\r\n"
        "\n"
        "NVQ_B4DOWN = xdotool key alt+Left\r\n"
        "NVQ_B4UP=\n"
        "nvq_b5down=lowercase is not a routine\n"
        "NVQ_B5DOWN=first\n"
        "NVQ_B5DOWN=second wins\n"
        "NVQ_B5UP=echo 'unclosed\n"
        "just some words\n"
        "NVQ_B5UP = =sign \"in arguments\"");
    // The indexes stand for NVQ_B4DOWN, NVQ_B4UP, NVQ_B5DOWN and NVQ_B5UP, in that order.
    EXPECT_EQ(config.commands[0], (Words{"xdotool", "key", "alt+Left"}));
    EXPECT_EQ(config.commands[1], Words{});
    EXPECT_EQ(config.commands[2], (Words{"second", "wins"}));
    EXPECT_EQ(config.commands[3], (Words{"=sign", "in arguments"}));
    // Comments and blank lines count towards the line numbers. The empty NVQ_B4UP and the repeated
    // NVQ_B5DOWN are no problems.
    EXPECT_THAT(config.problems, ElementsAre(HasSubstr("line 5: unknown routine \"nvq_b5down\""),
                                             HasSubstr("line 8: a ' is not closed"),
                                             HasSubstr("line 9: no '='")));

    // A NUL byte would cut the command short where exec reads it.
    const CommandsConfig nul = ParseCommandsConfig("NVQ_B4DOWN=/usr/bin/lock --after\0 60\n"
                                                   "NVQ_B4UP=true\n"
                                                   "NVQ_B5DOWN\0=true\n"sv);
    EXPECT_EQ(nul.commands[0], Words{});
    EXPECT_EQ(nul.commands[1], Words{"true"});
    EXPECT_EQ(nul.commands[2], Words{});
    EXPECT_THAT(nul.problems, ElementsAre(HasSubstr("line 1: a NUL byte"), HasSubstr("line 3: a NUL byte")));
}

TEST(CommandsConfigTest, LoadRefusesFilesItCannotTrust)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("harnel-conf-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "commands.conf").string();
    std::ofstream(file) << "NVQ_B4DOWN=true\n";

    ::chmod(file.c_str(), 0644);
    const CommandsConfig good = LoadCommandsConfig(file);
    EXPECT_EQ(good.commands[0], Words{"true"});
    EXPECT_TRUE(good.problems.empty());

    struct Case {
        const char* what;
        std::function<std::string()> prepare;
        const char* problem;
    };
    // The cases share one file and run in this order. The last one sets mode 0600 first, because
    // the 0620 left by an earlier case would be reported instead of the size.
    const Case cases[] = {
        {"writable by others", [&] { ::chmod(file.c_str(), 0666); return file; }, "others may change it"},
        {"writable by the group", [&] { ::chmod(file.c_str(), 0620); return file; }, "others may change it"},
        {"missing", [&] { return (dir / "none.conf").string(); }, "No such file or directory"},
        {"a folder", [&] { return dir.string(); }, "not a regular file"},
        {"too large",
         [&] {
             ::chmod(file.c_str(), 0600);
             // One byte over the limit, and all of it a comment, so the size is the only thing to
             // object to.
             std::ofstream(file) << std::string(kMaxConfigBytes + 1, '#');
             return file;
         },
         "larger than 64 KiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandsConfig config = LoadCommandsConfig(c.prepare());
        EXPECT_THAT(config.problems, ElementsAre(HasSubstr(c.problem)));
        for (const auto& command : config.commands) EXPECT_TRUE(command.empty());
    }
    // Giving a file away takes root. The file is small and has mode 0600 again, so the owner is
    // the one problem left.
    if (::geteuid() == 0) {
        std::ofstream(file) << "NVQ_B4DOWN=true\n";
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        EXPECT_THAT(LoadCommandsConfig(file).problems, ElementsAre(HasSubstr("owned by another user")));
    }
    std::filesystem::remove_all(dir);
}
