// The local service as a browser or an attacker meets it: the input is sent
// as raw bytes over a loopback connection to the real HTTP service (its
// parser, limits and framing) with the real request gate behind it. The
// client half-closes after the input, so no input waits for a time-out.
//
// Checked for every input: each response is well framed and the bytes on the
// wire are exactly the responses; a file is served only for an admitted
// request that names an asset, and only that asset's bytes; a scan starts
// only for an admitted GET of a scan path that passes the page checks; every
// handler response carries the security headers; nothing else ever leaves.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "app/finder_server.hpp"
#include "platform/http_service.hpp"
#include "../fuzz_check.hpp"

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);

// Fixed so that seeds can name them; the gate compares values, not sockets.
const std::string hostValue = "127.0.0.1:18999";
const std::string prefixValue = "/lan-finder/0123456789abcdef0123456789abcdef0123456789abcdef/";

// A tiny site: each asset holds its own name, and files that are not assets
// hold a marker that must never reach the wire.
constexpr std::string_view secret = "NEVER-SERVED";
std::vector<std::string> siteNames() {
    std::vector<std::string> names;
    for (const auto& [name, type] : lf::assetTypes()) names.emplace_back(name);
    for (auto extra : {"secret.txt", "assets/secret.txt", "fonts", "api/find.txt", ".hidden", "index.htm"})
        names.emplace_back(extra);
    return names;
}
const std::vector<std::string>& names() {
    static const auto all = siteNames();
    return all;
}
std::string contentOf(std::string_view name) {
    return lf::assetTypes().contains(name) ? "asset:" + std::string(name) : std::string(secret);
}
lf::fileTree makeSite() {
    static std::vector<std::string> bodies;
    std::vector<lf::embeddedFile> files;
    for (const auto& name : names()) bodies.push_back(contentOf(name));
    for (std::size_t i = 0; i < names().size(); ++i)
        files.push_back({names()[i], {reinterpret_cast<const std::uint8_t*>(bodies[i].data()), bodies[i].size()}});
    return lf::fileTree(std::move(files));
}

// What the handler saw and did for one request.
struct seen {
    lf::httpRequest request;
    int status = 0;
    std::map<std::string, std::string> headers;
    std::string body;
    bool scanned = false;
};

class recordingResponse final : public lf::httpResponse {
public:
    recordingResponse(lf::httpResponse& inner, seen& s) : inner_(inner), s_(s) {}
    void setHeader(std::string_view name, std::string_view value) override {
        s_.headers[std::string(name)] = value;
        inner_.setHeader(name, value);
    }
    void removeHeader(std::string_view name) override {
        s_.headers.erase(std::string(name));
        inner_.removeHeader(name);
    }
    asio::awaitable<lf::maybeError> writeHead(int status) override {
        if (s_.status == 0) s_.status = status;
        co_return co_await inner_.writeHead(status);
    }
    asio::awaitable<lf::maybeError> write(std::span<const std::uint8_t> bytes) override {
        if (s_.status == 0) s_.status = 200;
        s_.body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        co_return co_await inner_.write(bytes);
    }
    asio::awaitable<lf::maybeError> flush() override { co_return co_await inner_.flush(); }
    bool canFlush() const override { return inner_.canFlush(); }

private:
    lf::httpResponse& inner_;
    seen& s_;
};

struct recorder final : lf::httpHandler {
    lf::finderServer& server;
    std::vector<seen> log;
    bool scanned = false;
    explicit recorder(lf::finderServer& s) : server(s) {}

    bool answersFromHead(const lf::httpRequest& request) const override { return server.answersFromHead(request); }

    // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): the service awaits it at once
    asio::awaitable<void> ServeHTTP(lf::httpResponse& response, lf::httpRequest& request) override {
        seen s;
        s.request = request;
        recordingResponse wrapped(response, s);
        scanned = false;
        co_await server.ServeHTTP(wrapped, request);
        s.scanned = scanned;
        if (s.status == 0) s.status = 200;
        log.push_back(std::move(s));
    }
};

bool pageChecksPass(const lf::httpRequest& r) {
    const std::string origin = "http://" + hostValue;
    auto o = r.header("Origin"), ref = r.header("Referer"), site = r.header("Sec-Fetch-Site");
    return r.method == "GET" && r.rawQuery.empty() && r.contentLength == 0 && r.transferEncoding.empty() &&
           (!o || o->empty() || *o == origin) && (!ref || ref->empty() || ref->starts_with(origin + prefixValue)) &&
           (!site || site->empty() || *site == "same-origin");
}

// The oracle for one handled request, written apart from the gate itself.
void judge(const seen& s) {
    const auto& r = s.request;
    const bool admitted =
        r.peer.starts_with("127.0.0.1:") && r.host == hostValue && r.scheme.empty() && r.path.starts_with(prefixValue);
    const std::string rest = admitted ? r.path.substr(prefixValue.size()) : "";
    const bool scanPath = admitted && (rest == "api/find" || rest == "api/find-full");

    for (auto name :
         {"Cache-Control", "Content-Security-Policy", "Referrer-Policy", "X-Content-Type-Options", "X-Frame-Options"})
        check(s.headers.contains(name));
    check(s.body.find(secret) == std::string::npos);
    check(!s.scanned || (scanPath && pageChecksPass(r)));

    switch (s.status) {
        case 200:
            if (scanPath) {
                check(s.scanned);
            } else {
                const std::string name = rest.empty() ? "index.html" : rest;
                check(admitted && (r.method == "GET" || r.method == "HEAD"));
                check(lf::assetTypes().contains(name));
                check(s.body == (r.method == "GET" ? contentOf(name) : ""));
            }
            break;
        case 404: check(s.body == "404 page not found\n"); break;
        case 405: check(admitted && s.body == "Method not allowed\n"); break;
        case 403: check(scanPath && !pageChecksPass(r)); break;
        default: check(false);
    }
}

// A scan that ends at once with its done event.
asio::awaitable<lf::maybeError> doneAtOnce(lf::eventSink sink) {
    lf::scanEvent done;
    done.Type = lf::eventType::done;
    co_return co_await sink(done);
}

struct world {
    asio::io_context io{1};
    tcp::endpoint address;
    lf::finderServer server;
    recorder handler{server};
    lf::httpService service{lf::httpSettings{}, handler};

    world() {
        tcp::acceptor listener{io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)};
        address = listener.local_endpoint();
        server.host = hostValue;
        server.prefix = prefixValue;
        server.site = makeSite();
        auto fake = [this](lf::contextPtr, lf::eventSink sink) {
            handler.scanned = true;
            return doneAtOnce(std::move(sink));
        };
        server.scan = fake;
        server.expand = fake;
        asio::co_spawn(io, service.serve(std::move(listener)), asio::detached);
    }
};

// Reads everything until the service closes the connection.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): the caller runs it to its end at once
asio::awaitable<std::string> readAll(tcp::socket& socket) {
    std::string received;
    auto [ec, n] = co_await asio::async_read(socket, asio::dynamic_buffer(received), useTuple);
    (void)ec;
    (void)n;
    co_return received;
}

// The wire holds exactly the handler's responses in order, then at most one
// refusal of the service itself.
void judgeWire(std::string_view wire, const std::vector<seen>& log) {
    std::size_t i = 0;
    while (!wire.empty()) {
        http::response_parser<http::string_body> parser;
        parser.eager(true);
        parser.body_limit(boost::none);
        const bool handled = i < log.size();
        if (handled && log[i].request.method == "HEAD") parser.skip(true);
        boost::system::error_code ec;
        auto used = parser.put(asio::buffer(wire.data(), wire.size()), ec);
        if (!ec && !parser.is_done() && parser.is_header_done() && !parser.content_length() && !parser.chunked()) {
            parser.put_eof(ec);  // a body that runs to the close
            used = wire.size();
        }
        check(!ec && parser.is_done());
        const auto& msg = parser.get();
        if (handled) {
            check(msg.result_int() == static_cast<unsigned>(log[i].status));
            // A HEAD answer carries no body on the wire, whatever the handler wrote.
            const bool head = log[i].request.method == "HEAD";
            if (!log[i].scanned) check(msg.body() == (head ? "" : log[i].body));
        } else {
            const auto status = msg.result_int();
            check(status == 400 || status == 413 || status == 431 || status == 501);
            check(used == wire.size());  // nothing follows a refusal
        }
        wire.remove_prefix(used);
        ++i;
    }
    check(i >= log.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static world* w = new world;  // lives for the process: the service keeps serving
    w->handler.log.clear();

    tcp::socket socket(w->io);
    socket.connect(w->address);
    // Close by reset: millions of runs leave no connections waiting behind.
    socket.set_option(asio::socket_base::linger(true, 0));
    asio::write(socket, asio::buffer(data, size));
    // Loopback delivers at once: let the service take everything it can
    // (pipelined requests included) before it sees the end of the input.
    while (w->io.poll() > 0) {}
    socket.shutdown(tcp::socket::shutdown_send);

    std::optional<std::string> wire;
    asio::co_spawn(w->io, readAll(socket), [&](std::exception_ptr e, std::string got) {
        if (e) std::abort();
        wire = std::move(got);
    });
    while (!wire) w->io.run_one();
    socket.close();
    while (w->io.poll() > 0) {  // the service finishes its side before the next input
    }

    for (const auto& s : w->handler.log) judge(s);
    judgeWire(*wire, w->handler.log);
    check(!w->server.scanning.load());
    return 0;
}
