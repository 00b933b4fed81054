#pragma once

// The same GETs as the checker requests, with nothing of ours around libcurl:
// the yardstick the benchmarks compare against.

#include <curl/curl.h>

#include <string>

namespace vigilo::test {

inline size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The same GETs with nothing of ours around libcurl.
class BareCurl {
public:
    explicit BareCurl(const std::string& base) : base_(base) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        handle_ = curl_easy_init();
        headers_ = curl_slist_append(nullptr, "Accept: text/plain");
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle_, CURLOPT_PROXY, "");
        curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &body_);
    }
    ~BareCurl() {
        curl_easy_cleanup(handle_);
        curl_slist_free_all(headers_);
    }

    // n GETs of distinct topics; false unless every one answered "17".
    bool loop(int n) {
        for (int i = 0; i < n; ++i) {
            const std::string url = base_ + "?post_id=" + std::to_string(i) + "&how_many";
            body_.clear();
            curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
            long status = 0;
            if (curl_easy_perform(handle_) != CURLE_OK) return false;
            curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
            if (status != 200 || body_ != "17") return false;
        }
        return true;
    }

private:
    std::string base_;
    CURL* handle_ = nullptr;
    curl_slist* headers_ = nullptr;
    std::string body_;
};

}  // namespace vigilo::test
