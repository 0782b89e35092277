#include "platform/browser_launch.hpp"

#include <memory>
#include <system_error>
#include <thread>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/as_tuple.hpp>

#ifdef _WIN32
#include <windows.h>
#include <boost/asio/windows/object_handle.hpp>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <boost/asio/posix/stream_descriptor.hpp>
extern char** environ;
#endif

namespace lf {

namespace asio = boost::asio;

namespace {

error launchError(int code) { return error{errorKind::browserFailed, std::system_category().message(code)}; }

#ifdef _WIN32

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    // The first call only measures. The length is passed explicitly, so `n` counts no terminator
    // and the string holds exactly the text.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

// The standard quoting that the C runtime's argument splitter undoes.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    // An empty argument must still be quoted, or it would vanish from the line and shift the ones
    // after it.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: one backslash and a quote become three
        // backslashes and a quote, which the splitter reads back as the original pair. Elsewhere
        // the run is copied unchanged.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // The closing quote follows, so a trailing run is doubled: `C:\my dir\` ends in two
    // backslashes, and the quote still closes the argument.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// A program named without a folder is taken from the system folder only, so a
// file of that name in the current folder is never run in its place.
std::wstring programPath(const std::wstring& name) {
    if (name.find_first_of(L"\\/:") != std::wstring::npos) return name;
    wchar_t dir[MAX_PATH];
    UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    // A result of MAX_PATH or more is the size needed, not a length written, so `dir` can't be
    // used then.
    if (n == 0 || n >= MAX_PATH) return name;
    return std::wstring(dir, n) + L"\\" + name;
}

struct handleCloser {
    void operator()(HANDLE h) const {
        // CreateFileW reports failure as INVALID_HANDLE_VALUE, which unique_ptr doesn't treat as
        // empty.
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
using ownedHandle = std::unique_ptr<void, handleCloser>;

// Taken by value, so the coroutine's frame owns the handle and closes it when the wait ends.
asio::awaitable<void> reap(asio::windows::object_handle process) {
    (void)co_await process.async_wait(asio::as_tuple(asio::use_awaitable));
}

#else

asio::awaitable<void> reap(pid_t pid, asio::posix::stream_descriptor exitWatch) {
    // A process descriptor turns readable when the process has ended.
    (void)co_await exitWatch.async_wait(asio::posix::stream_descriptor::wait_read, asio::as_tuple(asio::use_awaitable));
    ::waitpid(pid, nullptr, 0);
}

struct fileActions {
    posix_spawn_file_actions_t actions;
    fileActions() { posix_spawn_file_actions_init(&actions); }
    ~fileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct spawnAttributes {
    posix_spawnattr_t attributes;
    spawnAttributes() { posix_spawnattr_init(&attributes); }
    ~spawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

#endif

}  // namespace

maybeError launchDetached(const asio::any_io_executor& executor, const std::vector<std::string>& args) {
    if (args.empty()) return launchError(EINVAL);
#ifdef _WIN32
    std::wstring line;
    for (const auto& arg : args) appendQuoted(line, widen(arg));
    const std::wstring program = programPath(widen(args[0]));

    // TRUE makes the handles inheritable, which the handle list below requires of its entries.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    ownedHandle input(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
    ownedHandle output(
        CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
    if (input.get() == INVALID_HANDLE_VALUE || output.get() == INVALID_HANDLE_VALUE)
        return launchError(int(GetLastError()));

    // Only the two null handles are inherited, nothing else this process holds.
    HANDLE inherited[2] = {input.get(), output.get()};
    SIZE_T size = 0;
    // This call is meant to fail: it only stores the needed byte count in `size`.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::unique_ptr<std::byte[]> storage(new std::byte[size]);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.get());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return launchError(int(GetLastError()));
    // Declared after `storage`, so the list is deleted before its memory is freed.
    struct attributeListGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~attributeListGuard() { DeleteProcThreadAttributeList(list); }
    } guard{attributes};
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof(inherited),
                                   nullptr, nullptr))
        return launchError(int(GetLastError()));

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = output.get();
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION info{};
    // Handle inheritance must be on for the list to apply. `line` is passed as writable memory
    // because CreateProcessW may modify it.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo, &info))
        return launchError(int(GetLastError()));
    CloseHandle(info.hThread);
    asio::co_spawn(executor, reap(asio::windows::object_handle(executor, info.hProcess)), asio::detached);
    return std::nullopt;
#else
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    // These pointers borrow from `args`, which outlives the spawn call.
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    fileActions files;
    posix_spawn_file_actions_addopen(&files.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files.actions, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // The browser may outlive us: it must not hold our listener or any other descriptor.
    posix_spawn_file_actions_addclosefrom_np(&files.actions, 3);
#endif
    // A session of its own: a terminal's Ctrl+C goes to its whole foreground
    // group, and a browser that xdg-open starts must not be closed with us.
    spawnAttributes attrs;
    if (int rc = posix_spawnattr_setflags(&attrs.attributes, POSIX_SPAWN_SETSID); rc != 0) return launchError(rc);
    pid_t pid = 0;
    // The spawn functions return the error number itself, so errno isn't consulted.
    if (int rc = posix_spawnp(&pid, argv[0], &files.actions, &attrs.attributes, argv.data(), environ); rc != 0)
        return launchError(rc);

    // The child hasn't been waited for yet, so its pid can't have been reused here.
    int exitFd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (exitFd >= 0) {
        asio::co_spawn(executor, reap(pid, asio::posix::stream_descriptor(executor, exitFd)), asio::detached);
    } else {
        // Kernels before 5.3 have no process descriptors: a thread of its own does the wait.
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    }
    return std::nullopt;
#endif
}

maybeError openBrowser(const asio::any_io_executor& executor, const std::string& address) {
#ifdef _WIN32
    return launchDetached(executor, {"rundll32.exe", "url.dll,FileProtocolHandler", address});
#else
    // No shell is involved: the address arrives as a single argument, whatever characters it
    // holds.
    return launchDetached(executor, {"xdg-open", address});
#endif
}

}  // namespace lf
