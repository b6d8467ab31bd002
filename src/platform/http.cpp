#include "platform/http.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <utility>

namespace brivet::http {
namespace {

using Clock = std::chrono::steady_clock;

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

bool has_control_or_space(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; });
}

// Header lists may hold a key; their copies are wiped before libcurl frees them.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() {
        for (curl_slist* node = list; node; node = node->next) {
            if (node->data) OPENSSL_cleanse(node->data, std::strlen(node->data));
        }
        curl_slist_free_all(list);
    }
    bool append(const char* line) {
        curl_slist* grown = curl_slist_append(list, line);
        if (!grown) return false;
        list = grown;
        return true;
    }
};

struct UrlParts {
    CURLU* url = curl_url();
    ~UrlParts() { curl_url_cleanup(url); }
    std::optional<std::string> part(CURLUPart which) const {
        char* text = nullptr;
        if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
        std::string copy(text);
        curl_free(text);
        return copy;
    }
};

// What one transfer has seen so far; shared with libcurl's callbacks.
struct Transfer {
    const StreamHandlers* handlers;
    std::optional<std::chrono::milliseconds> idle;
    ResponseHead head;
    bool head_delivered = false;
    bool stopped = false;       // a handler asked to stop
    bool idle_expired = false;  // the idle limit ran out
    Clock::time_point last_activity = Clock::now();
    curl_off_t last_down = 0, last_up = 0;

    bool deliver_head() {
        head_delivered = true;
        if (handlers->on_head && handlers->on_head(head) == Flow::Stop) {
            stopped = true;
            return false;
        }
        return true;
    }
};

std::optional<long> parse_status_line(std::string_view line) {
    // "HTTP/1.1 200 OK", "HTTP/2 404"
    auto space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    auto code = line.substr(space + 1, 3);
    long status = 0;
    auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), status);
    if (error != std::errc() || end != code.data() + code.size() || status < 100) return std::nullopt;
    return status;
}

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    transfer->last_activity = Clock::now();
    if (transfer->head_delivered) return size * count;  // trailers after a chunked body
    if (line.starts_with("HTTP/")) {
        transfer->head = ResponseHead{};
        transfer->head.status = parse_status_line(trim(line)).value_or(0);
        return size * count;
    }
    if (trim(line).empty()) {
        // The end of one header block; an interim 1xx answer is followed by the real one.
        if (transfer->head.status >= 200 && !transfer->deliver_head()) return 0;
        return size * count;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !transfer->head.headers.empty()) {
        transfer->head.headers.back().value += " " + std::string(trim(line));
        return size * count;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return size * count;
    Header header{std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))};
    if (equals_ignoring_case(header.name, "content-length")) {
        std::uint64_t declared = 0;
        const char* first = header.value.data();
        const char* last = first + header.value.size();
        auto [end, error] = std::from_chars(first, last, declared);
        if (error == std::errc() && end == last && !header.value.empty()) transfer->head.content_length = declared;
    }
    transfer->head.headers.push_back(std::move(header));
    return size * count;
}

size_t on_body_data(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->last_activity = Clock::now();
    if (!transfer->head_delivered && !transfer->deliver_head()) return 0;
    if (transfer->handlers->abort && transfer->handlers->abort->load()) return 0;
    if (transfer->handlers->on_data &&
        transfer->handlers->on_data(std::string_view(data, size * count)) == Flow::Stop) {
        transfer->stopped = true;
        return 0;
    }
    return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->handlers->abort && transfer->handlers->abort->load()) return 1;
    auto now = Clock::now();
    if (down != transfer->last_down || up != transfer->last_up) {
        transfer->last_down = down;
        transfer->last_up = up;
        transfer->last_activity = now;
    }
    if (transfer->idle && now - transfer->last_activity > *transfer->idle) {
        transfer->idle_expired = true;
        return 1;
    }
    return 0;
}

bool valid_method(std::string_view method) {
    return !method.empty() && std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::unexpected<Failure> failure(FailureKind kind, long status, std::string detail) {
    return std::unexpected(Failure{kind, status, std::move(detail)});
}

}  // namespace

SecretString bearer(const SecretString& key) { return key.prefixed("Bearer "); }

std::optional<std::string_view> ResponseHead::header(std::string_view name) const {
    for (const auto& header : headers) {
        if (equals_ignoring_case(header.name, name)) return std::string_view(header.value);
    }
    return std::nullopt;
}

BodyCap body_cap(std::size_t cap) {
    return [cap](long) { return std::optional<std::size_t>(cap); };
}

BodyCap body_cap_for(long status, std::size_t cap) {
    return [status, cap](long answered) { return answered == status ? std::optional<std::size_t>(cap) : std::nullopt; };
}

bool valid_header_name(std::string_view name) {
    static constexpr std::string_view token_punctuation = "!#$%&'*+-.^_`|~";
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               token_punctuation.find(c) != std::string_view::npos;
    });
}

bool valid_header_value(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

bool is_loopback_host(std::string_view host) {
    if (equals_ignoring_case(host, "localhost")) return true;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    std::string text(host);
    unsigned char address[16];
    if (inet_pton(AF_INET, text.c_str(), address) == 1) return address[0] == 127;
    if (inet_pton(AF_INET6, text.c_str(), address) == 1) {
        static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return std::memcmp(address, loopback, 16) == 0;
    }
    return false;
}

std::expected<Client, std::string> Client::create(Limits limits) {
    static std::once_flag initialised;
    static CURLcode global = CURLE_OK;
    std::call_once(initialised, [] { global = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (global != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(global)));
    CURL* handle = curl_easy_init();
    if (!handle) return std::unexpected(std::string("curl_easy_init failed"));
    return Client(handle, limits);
}

Client::Client(Client&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)), limits_(other.limits_) {}

Client::~Client() {
    if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

std::expected<void, Failure> Client::stream(const Request& request, const StreamHandlers& handlers) {
    CURL* curl = static_cast<CURL*>(handle_);
    if (!valid_method(request.method)) return failure(FailureKind::InvalidRequest, 0, "invalid method");
    if (has_control_or_space(request.url)) return failure(FailureKind::InvalidRequest, 0, "invalid address");
    UrlParts url;
    if (!url.url || curl_url_set(url.url, CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK) {
        return failure(FailureKind::InvalidRequest, 0, "invalid address");
    }
    auto scheme = url.part(CURLUPART_SCHEME);
    auto host = url.part(CURLUPART_HOST);
    if (!scheme || (*scheme != "http" && *scheme != "https") || !host) {
        return failure(FailureKind::InvalidRequest, 0, "not an http or https address");
    }

    HeaderList headers;
    // Authorization goes first, where the services' own clients put it.
    if (request.authorization) {
        if (!valid_header_value(request.authorization->view())) {
            return failure(FailureKind::InvalidRequest, 0, "invalid header Authorization");
        }
        SecretString line = request.authorization->prefixed("Authorization: ");
        if (!headers.append(line.c_str())) return failure(FailureKind::Connect, 0, "out of memory");
    }
    for (const auto& header : request.headers) {
        if (!valid_header_name(header.name) || !valid_header_value(header.value)) {
            return failure(FailureKind::InvalidRequest, 0, "invalid header " + header.name);
        }
        // "Name;" is libcurl's form for a header with an empty value.
        std::string line = header.name + (header.value.empty() ? ";" : ": " + header.value);
        bool appended = headers.append(line.c_str());
        wipe_string(line);
        if (!appended) return failure(FailureKind::Connect, 0, "out of memory");
    }
    // No "Expect: 100-continue" round trip before a large body.
    if (!headers.append("Expect:")) return failure(FailureKind::Connect, 0, "out of memory");

    Transfer transfer{&handlers, limits_.idle};
    char error_text[CURL_ERROR_SIZE] = {0};

    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.total.count()));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Brivet/" BRIVET_VERSION);
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (is_loopback_host(*host)) curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    if (request.method == "GET" && request.body.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        if (request.method == "POST") {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
        } else {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body_data);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    CURLcode code = curl_easy_perform(curl);
    // libcurl keeps the list pointer until the next reset; drop it before the list is freed.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);

    if (code == CURLE_OK && !transfer.head_delivered) {
        // An answer without a body may end before a blank line was reported.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.head.status);
        if (!transfer.deliver_head()) code = CURLE_WRITE_ERROR;
    }
    long status = transfer.head_delivered ? transfer.head.status : 0;
    std::string detail = std::string(curl_easy_strerror(code)) + (error_text[0] ? std::string(": ") + error_text : "");
    if (code == CURLE_OK) return {};
    if (transfer.stopped) return failure(FailureKind::Stopped, status, "stopped by the receiver");
    if (transfer.idle_expired) return failure(FailureKind::TimedOut, status, "no data within the idle limit");
    if (handlers.abort && handlers.abort->load()) return failure(FailureKind::Cancelled, status, "cancelled");
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return failure(FailureKind::TimedOut, status, detail);
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL: return failure(FailureKind::InvalidRequest, status, detail);
        default:
            return failure(transfer.head_delivered ? FailureKind::Interrupted : FailureKind::Connect, status, detail);
    }
}

std::expected<Response, Failure> Client::fetch(const Request& request, const BodyCap& cap,
                                               const std::atomic<bool>* abort) {
    Response response;
    std::optional<std::size_t> limit;
    bool too_large = false;
    StreamHandlers handlers;
    handlers.abort = abort;
    handlers.on_head = [&](const ResponseHead& head) {
        response.head = head;
        limit = cap(head.status);
        if (!limit) return Flow::Stop;
        if (head.content_length && *head.content_length > *limit) {
            too_large = true;
            return Flow::Stop;
        }
        if (head.content_length) response.body.reserve(static_cast<std::size_t>(*head.content_length));
        return Flow::Continue;
    };
    handlers.on_data = [&](std::string_view piece) {
        if (piece.size() > *limit - response.body.size()) {
            too_large = true;
            return Flow::Stop;
        }
        response.body.append(piece);
        return Flow::Continue;
    };
    auto outcome = stream(request, handlers);
    if (outcome) return response;
    if (outcome.error().kind == FailureKind::Stopped) {
        if (too_large) return failure(FailureKind::TooLarge, response.head.status, "body over its cap");
        return response;  // the body was not wanted
    }
    return std::unexpected(outcome.error());
}

}  // namespace brivet::http
