#pragma once
// The reference side of the network benchmarks: one plain libcurl easy handle, reused
// for every call, that collects the reply body into a string.

#include <curl/curl.h>

#include <string>

namespace bench {

class PlainCurl {
public:
    // `headers` (may be null) stays owned by the caller and must outlive the handle.
    explicit PlainCurl(const std::string& url, curl_slist* headers = nullptr) : url_(url), easy_(curl_easy_init()) {
        curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        if (headers) curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &PlainCurl::collect);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body_);
    }
    ~PlainCurl() { curl_easy_cleanup(easy_); }
    PlainCurl(const PlainCurl&) = delete;
    PlainCurl& operator=(const PlainCurl&) = delete;

    CURL* handle() const { return easy_; }
    const std::string& body() const { return body_; }

    // Sends the call as set up; the HTTP status, or 0 when the transfer failed.
    long perform() {
        body_.clear();
        long status = 0;
        if (curl_easy_perform(easy_) == CURLE_OK) curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

private:
    static size_t collect(char* data, size_t size, size_t items, void* out) {
        static_cast<std::string*>(out)->append(data, size * items);
        return size * items;
    }

    std::string url_;
    std::string body_;
    CURL* easy_;
};

}  // namespace bench
