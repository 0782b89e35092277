// A device's whole answers through the real probe: the input is the bytes a
// device on loopback sends back to the find request, then (after a line
// "--bootstrap--") those it sends to the bootstrap request. After its bytes
// the device closes its side, so no input waits for a time-out.
//
// Checked for every input: the probe ends, and a record it returns has the
// shape every record leaving the probe must have.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "scan/probe.hpp"
#include "scan/probe_rules.hpp"
#include "../fuzz_check.hpp"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);

constexpr std::string_view separator = "\n--bootstrap--\n";

struct script {
    std::string find, bootstrap;
};

// One device connection: read the request head, send the scripted bytes,
// close our side, and wait for the probe to close its own.
asio::awaitable<void> answerOne(tcp::socket socket, const script& s) {
    std::string head;
    auto [ec, n] = co_await asio::async_read_until(socket, asio::dynamic_buffer(head, 16384), "\r\n\r\n", useTuple);
    if (ec) co_return;
    const bool find = head.starts_with("GET /api/find?local=1 ");
    check(find || head.starts_with("GET /api/bootstrap "));
    const std::string& bytes = find ? s.find : s.bootstrap;
    (void)co_await asio::async_write(socket, asio::buffer(bytes), useTuple);
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    char scratch[4096];
    for (;;) {
        auto [rec, m] = co_await socket.async_read_some(asio::buffer(scratch), useTuple);
        (void)m;
        if (rec) break;
    }
}

struct world {
    asio::io_context io{1};
    lf::ipv4 device;
    tcp::acceptor acceptor{io};
    script current;

    world() {
        // An address of our own on loopback, apart from the tests: the seeds
        // name 127.77.0.1; a second run at once takes one from its process id.
        const auto pid = static_cast<unsigned>(getpid());
        for (auto candidate :
             {lf::ipv4(127, 77, 0, 1), lf::ipv4(127, 77, static_cast<std::uint8_t>(1 + (pid >> 8) % 250),
                                                static_cast<std::uint8_t>(1 + pid % 250))}) {
            const tcp::endpoint at(asio::ip::address_v4(candidate.value()), lf::devicePort);
            boost::system::error_code ec;
            acceptor.close(ec);
            acceptor.open(at.protocol());
            acceptor.set_option(asio::socket_base::reuse_address(true));
            acceptor.bind(at, ec);
            if (ec) continue;
            acceptor.listen();
            device = candidate;
            break;
        }
        check(device.valid());
        asio::co_spawn(io, serve(), asio::detached);
    }

    asio::awaitable<void> serve() {
        for (;;) {
            auto [ec, socket] = co_await acceptor.async_accept(useTuple);
            if (ec) continue;
            asio::co_spawn(io, answerOne(std::move(socket), current), asio::detached);
        }
    }
};

void judge(const lf::pylo& p, lf::ipv4 address) {
    static const std::regex id("^[0-9a-f]{32}$");
    const std::string text = address.text();
    check(p.Addresses.size() == 1 && p.Addresses[0] == text);
    check(p.HTTPPort >= 1 && p.HTTPPort <= 65535 && p.HTTPSPort >= 1 && p.HTTPSPort <= 65535);
    check(p.PreferredScheme == "http" || p.PreferredScheme == "https");
    if (p.Status == "needs_console_repair" && p.ID == text) {
        check(p.Name == "Possible Tarvik Pylo" && p.Hostname.empty());
        return;
    }
    check(std::regex_match(p.ID, id));
    check(p.Name.size() <= 320 && p.Hostname.size() <= 253);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static world* w = new world;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto cut = input.find(separator);
    w->current.find = std::string(input.substr(0, cut));
    w->current.bootstrap = cut == std::string_view::npos ? "" : std::string(input.substr(cut + separator.size()));

    std::optional<std::optional<lf::pylo>> outcome;
    auto client = lf::probeClient(lf::ipv4{});
    asio::co_spawn(w->io, lf::probePylo(lf::cancelContext::root(), client, w->device),
                   [&](std::exception_ptr e, std::optional<lf::pylo> got) {
                       check(!e);  // a probe never throws: every failure is no device
                       outcome = std::move(got);
                   });
    while (!outcome) w->io.run_one();
    while (w->io.poll() > 0) {  // the device's side of each connection ends too
    }
    if (*outcome) judge(**outcome, w->device);
    return 0;
}
