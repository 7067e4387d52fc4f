#pragma once
// One HTTP/1.1 request over a fresh connection (https when the endpoint says so), as an Asio coroutine.
#include <utility> // awaitable.hpp of Boost 1.74 uses std::exchange without it

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <map>
#include <string>

#include "Endpoint.h"
#include "cloud/protocol/Result.h"

namespace cloud {

struct HttpRequest {
    std::string method = "GET";
    std::string target;
    std::string body;
    std::map<std::string, std::string> headers;
    std::chrono::milliseconds timeout{10000};
    std::size_t maxBody = 8u << 20;
};

struct HttpResponse {
    unsigned status = 0;
    std::string body;
    std::map<std::string, std::string> headers; // lower-case names
    std::string Header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

/// Transport failures become Unavailable; any HTTP status is a response.
boost::asio::awaitable<Result<HttpResponse>> SendHttp(Endpoint endpoint, HttpRequest request);

} // namespace cloud
