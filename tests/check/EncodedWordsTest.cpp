// Header text as a person reads it: RFC 2047 encoded words.
#include <gtest/gtest.h>

#include "check/EncodedWords.h"
#include "QtPrinters.h"

namespace sorbel {
namespace {

struct Case {
    const char* name;
    QString raw;
    QString shown;
};

TEST(EncodedWords, DecodesAsMailersWriteThem)
{
    const Case cases[] = {
        {"plain text untouched", "Lunch on Friday?", "Lunch on Friday?"},
        {"Q with underscore and hex", "=?UTF-8?Q?J=C3=B6rg_M=C3=BCller?=", "Jörg Müller"},
        {"B", "=?utf-8?B?SGVsbG8gPHdvcmxkPg==?=", "Hello <world>"},
        {"encoding letter in lower case", "=?utf-8?q?caf=C3=A9?=", "café"},
        {"Latin-1", "=?ISO-8859-1?Q?Gr=FC=DFe?=", "Grüße"},
        {"Windows code page", "=?windows-1252?Q?=80_5?=", "€ 5"},
        {"language after the charset", "=?utf-8*de?Q?Gr=C3=BC=C3=9Fe?=", "Grüße"},
        {"space between two words dropped", "=?utf-8?Q?a?= \r\n =?utf-8?Q?b?=", "ab"},
        {"space between word and text kept", "=?utf-8?Q?Re:?= lunch", "Re: lunch"},
        {"text, word, text", "Fwd: =?utf-8?B?w6k=?= done", "Fwd: é done"},
        // A character split across two words comes out whole.
        {"character split across words", "=?utf-8?B?ww==?= =?utf-8?B?qQ==?=", "é"},
        {"bytes split across Q words", "=?utf-8?Q?=C3?= =?utf-8?Q?=A9?=", "é"},
        {"mixed charsets side by side", "=?iso-8859-1?Q?=E9?= =?utf-8?Q?=C3=A9?=", "éé"},
        {"unknown charset stays as written", "=?x-nonsense?Q?abc?=", "=?x-nonsense?Q?abc?="},
        {"unknown encoding stays", "=?utf-8?X?abc?=", "=?utf-8?X?abc?="},
        {"bad hex stays", "=?utf-8?Q?=ZZ?=", "=?utf-8?Q?=ZZ?="},
        {"bad base64 stays", "=?utf-8?B?***?=", "=?utf-8?B?***?="},
        {"unterminated word stays", "=?utf-8?Q?abc", "=?utf-8?Q?abc"},
        {"space inside a word ends it", "=?utf-8?Q?a b?=", "=?utf-8?Q?a b?="},
        {"empty word", "x =?utf-8?Q?\?= y", "x  y"},
        {"line breaks and tabs become spaces", "a\r\n\tb", "a   b"},
        // A hostile sender cannot smuggle a line break (or any control
        // character) into the notification through an encoded word.
        {"encoded control characters", "=?utf-8?Q?a=0D=0Ab=00c=1B?=", "a  b c "},
        {"invalid UTF-8 replaced", "=?utf-8?Q?a=FFb?=", "a\uFFFDb"},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeEncodedWords(c.raw), c.shown) << c.name;
}

TEST(EncodedWords, TextFullOfStartsCostsLittle)
{
    // Each "=?" starts a look for a word: the look is bounded, so a long
    // field of them is decoded quickly and unchanged.
    QString hostile;
    for (int i = 0; i < 20000; ++i) hostile += QStringLiteral("=?utf-8?Q?");
    EXPECT_EQ(DecodeEncodedWords(hostile), hostile);
}

}  // namespace
}  // namespace sorbel
