#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <pthread.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Waits for a file the started command writes; the limit only keeps a
// broken build from hanging the suite.
bool AppearsWith(const fs::path& file, const std::string& contents)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limit) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        if (in && text.str() == contents) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Waits for a condition another thread brings about, within the same limit.
bool Eventually(const std::function<bool()>& done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Holds every fork of this process while armed, as a fork on a loaded machine
// takes its time, and notes the thread that forks. A fork held on the thread
// that called the routine would hold the routine too: after 30 s the gate
// gives up and lets every fork through.
struct ForkGate {
    std::atomic<bool> armed{false};
    std::atomic<bool> open{false};
    std::atomic<bool> reached{false};
    std::atomic<bool> gaveUp{false};
    std::atomic<pid_t> process{0};
    std::thread::id thread;  // written before `reached`
} gGate;

void HoldFork()
{
    if (!gGate.armed || ::getpid() != gGate.process) return;  // not in the go-between
    gGate.thread = std::this_thread::get_id();
    gGate.reached = true;
    if (!Eventually([] { return gGate.open.load(); })) {
        gGate.gaveUp = true;
        gGate.armed = false;
    }
}

}  // namespace

// The config is read when the module is loaded, so one test loads it once.
TEST(HarnelCommandsTest, RoutinesStartTheirCommands)
{
    const fs::path dir = fs::temp_directory_path() / ("harnel-commands-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string d = dir.string();
    const fs::path conf = dir / "commands.conf";
    {
        std::ofstream out(conf);
        out << "# what the side buttons do\n"
            << "NVQ_B4DOWN=/bin/sh -c 'echo \"b4 down\" > \"$0\"' " << d << "/b4down\n"
            // Found through PATH; the quotes keep the space in the file name.
            << "NVQ_B4UP=touch \"" << d << "/b4 up\"\n"
            // Waits (at most 30 s) for the test to answer, which it can only do
            // once the routine has returned.
            << "NVQ_B5DOWN=/bin/sh -c 'i=0; while [ ! -e \"$0\" ] && [ $i -lt 600 ]; do sleep 0.05; "
               "i=$((i+1)); done; [ -e \"$0\" ] && echo done > \"$1\"' "
            << d << "/go " << d << "/b5down\n"
            << "NVQ_B5UP=/nonexistent/program\n";
    }
    ::chmod(conf.c_str(), 0644);
    ::setenv("HARNEL_COMMANDS_CONF", conf.c_str(), 1);

    void* module = ::dlopen(HARNEL_COMMANDS_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    using Routine = void (*)();
    auto routine = [&](const char* name) { return reinterpret_cast<Routine>(::dlsym(module, name)); };
    for (const char* name : {"NVQ_B4DOWN", "NVQ_B4UP", "NVQ_B5DOWN", "NVQ_B5UP"})
        ASSERT_NE(routine(name), nullptr) << name;

    routine("NVQ_B4DOWN")();
    EXPECT_TRUE(AppearsWith(dir / "b4down", "b4 down\n"));
    routine("NVQ_B4UP")();
    EXPECT_TRUE(AppearsWith(dir / "b4 up", ""));
    routine("NVQ_B5DOWN")();  // returns while its command still waits
    std::ofstream(dir / "go").close();
    EXPECT_TRUE(AppearsWith(dir / "b5down", "done\n"));
    routine("NVQ_B5UP")();  // a program that cannot run harms nothing

    // A start that takes its time holds up no routine, nor does a queue full
    // of presses: beyond its room they are dropped.
    fs::remove(dir / "b4down");
    gGate.process = ::getpid();
    ASSERT_EQ(::pthread_atfork(HoldFork, nullptr, nullptr), 0);
    gGate.armed = true;
    routine("NVQ_B4DOWN")();
    for (int i = 0; i < 40; ++i) routine("NVQ_B5UP")();  // nothing left behind in the folder
    ASSERT_TRUE(Eventually([] { return gGate.reached.load(); }));
    EXPECT_NE(gGate.thread, std::this_thread::get_id());
    EXPECT_FALSE(gGate.gaveUp);
    gGate.open = true;
    EXPECT_TRUE(AppearsWith(dir / "b4down", "b4 down\n"));
    gGate.armed = false;

    // Unloading stops the worker once its start is done: nothing of ours is
    // left, finished or not, and no zombies to reap.
    ::dlclose(module);
    ASSERT_EQ(::dlopen(HARNEL_COMMANDS_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    fs::remove_all(dir);
}
