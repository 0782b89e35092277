// What the process's standard streams lead to, the locale's character set,
// and noticing that standard output's reader has gone.

#include "platform/output_watch.hpp"
#include "platform/terminal.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>
#endif

namespace lf {
namespace {

TEST(terminal, utf8LocaleNames) {
    for (const char* name : {"C.UTF-8", "en_AU.UTF-8", "en_US.utf8", "de_DE.UTF-8@euro", "ja_JP.Utf-8"})
        EXPECT_TRUE(utf8LocaleName(name)) << name;
    for (const char* name : {"C", "POSIX", "", "en_US", "en_US.ISO-8859-1", "de_DE@euro", "ja_JP.eucJP", "UTF-8"})
        EXPECT_FALSE(utf8LocaleName(name)) << name;
}

#ifndef _WIN32

// Standard output pointed at `fd` for the life of the object.
class outputSwap {
public:
    explicit outputSwap(int fd) : saved_(dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        dup2(fd, STDOUT_FILENO);
    }
    ~outputSwap() {
        dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    outputSwap(const outputSwap&) = delete;
    outputSwap& operator=(const outputSwap&) = delete;

private:
    int saved_;
};

TEST(terminal, whatStandardOutputLeadsTo) {
    char path[] = "/tmp/lf-terminal-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    unlink(path);
    const int null = open("/dev/null", O_WRONLY);
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const auto term = processTerminal();
    const std::pair<int, streamKind> cases[] = {
        {file, streamKind::file}, {null, streamKind::nullDevice}, {pipe[1], streamKind::other}};
    for (const auto& [fd, kind] : cases) {
        streamKind seen;
        {
            outputSwap swap(fd);
            seen = term->streams().out.kind;
        }
        EXPECT_EQ(seen, kind) << fd;
    }
    for (int fd : {file, null, pipe[0], pipe[1]}) ::close(fd);
}

TEST(terminal, theLocaleSaysWhichCharacters) {
    const char* saved = std::getenv("LC_ALL");
    const std::string keep = saved ? saved : "";
    const auto term = processTerminal();
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(term->streams().err.text, charset::ascii);
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(term->streams().err.text, charset::utf8);
    // Named but not installed: the name decides.
    setenv("LC_ALL", "xx_YY.UTF-8", 1);
    EXPECT_EQ(term->streams().err.text, charset::utf8);
    setenv("LC_ALL", "xx_YY.ISO-8859-1", 1);
    EXPECT_EQ(term->streams().err.text, charset::ascii);
    if (saved) setenv("LC_ALL", keep.c_str(), 1);
    else unsetenv("LC_ALL");
}

// The watch sees the reader go without a write, and leaves standard output
// blocking: non-blocking, it would fail writes into a full pipe, ours and
// those of every other process sharing it.
TEST(outputWatch, seesTheReaderGo) {
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    outputSwap swap(pipe[1]);
    boost::asio::io_context io;
    bool gone = false;
    outputWatch watch(io, [&] { gone = true; });
    io.run_for(std::chrono::milliseconds(50));
    const bool early = gone;
    ::close(pipe[0]);
    for (int i = 0; i < 100 && !gone; ++i) io.run_for(std::chrono::milliseconds(100));
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    ::close(pipe[1]);
    EXPECT_FALSE(early);
    EXPECT_TRUE(gone);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
}

TEST(outputWatch, aReaderGoneBeforeTheStartIsSeenToo) {
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    ::close(pipe[0]);
    outputSwap swap(pipe[1]);
    boost::asio::io_context io;
    bool gone = false;
    outputWatch watch(io, [&] { gone = true; });
    for (int i = 0; i < 100 && !gone; ++i) io.run_for(std::chrono::milliseconds(100));
    ::close(pipe[1]);
    EXPECT_TRUE(gone);
}

#endif

}  // namespace
}  // namespace lf
