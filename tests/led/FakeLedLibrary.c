/* A stand-in LED library for the tests. It records every call so the test
 * can read them back through FakeLed_Log(). Built in three variants:
 *   default              LED_On and LED_Off succeed
 *   FAKE_LED_RESULT=...   both return that value (0x10000: zero low 16 bits)
 *   FAKE_LED_NO_OFF      LED_Off is not exported */
#include <stdio.h>
#include <string.h>

#ifndef FAKE_LED_RESULT
/* Non-zero low 16 bits under a high half that must not matter. */
#define FAKE_LED_RESULT 0x20001
#endif

#define EXPORT __attribute__((visibility("default")))

static char calls[4096];

static void Record(const char* text)
{
    size_t used = strlen(calls);
    snprintf(calls + used, sizeof calls - used, "%s;", text);
}

EXPORT const char* FakeLed_Log(void) { return calls; }
EXPORT void FakeLed_Clear(void) { calls[0] = '\0'; }

EXPORT int LED_On(unsigned light, unsigned dark)
{
    char text[64];
    snprintf(text, sizeof text, "LED_On(%u,%u)", light, dark);
    Record(text);
    return FAKE_LED_RESULT;
}

#ifndef FAKE_LED_NO_OFF
EXPORT int LED_Off(void)
{
    Record("LED_Off()");
    return FAKE_LED_RESULT;
}
#endif
