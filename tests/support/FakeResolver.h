#pragma once
// A stand-in for the system resolver behind nk_conn_open, so that no test
// asks DNS about any name: while a FakeResolver lives, every lookup gets its
// fixed answer (a list of numeric addresses, each with its own port, in the
// given order) or its fixed failure (an EAI_ code, e.g. EAI_NONAME). It
// counts the lookups and keeps the names asked for.
//
// Header-only, for test programs that link the kit. One at a time.

#include "nk_conn_internal.h"

#include <arpa/inet.h>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <vector>

class FakeResolver {
public:
    struct Address {
        int family;      // AF_INET or AF_INET6
        std::string ip;  // numeric: "127.0.0.1", "::1"
        int port;
    };

    explicit FakeResolver(std::vector<Address> answer) : answer_(std::move(answer)) { install(); }
    explicit FakeResolver(int eaiError) : error_(eaiError) { install(); }
    ~FakeResolver() {
        nk_conn_set_resolver(nullptr);
        current() = nullptr;
    }
    FakeResolver(const FakeResolver &) = delete;
    FakeResolver &operator=(const FakeResolver &) = delete;

    int lookups() const {
        std::lock_guard<std::mutex> g(lock_);
        return int(hosts_.size());
    }
    std::vector<std::string> hosts() const {
        std::lock_guard<std::mutex> g(lock_);
        return hosts_;
    }

private:
    void install() {
        current() = this;
        static const nk_resolver fake = {lookup, release};
        nk_conn_set_resolver(&fake);
    }

    static FakeResolver *&current() {
        static FakeResolver *instance = nullptr;
        return instance;
    }

    static int lookup(const char *host, const char *, const addrinfo *, addrinfo **res) {
        FakeResolver *self = current();
        {
            std::lock_guard<std::mutex> g(self->lock_);
            self->hosts_.push_back(host);
        }
        if (self->error_ != 0) return self->error_;
        addrinfo *head = nullptr, **tail = &head;
        for (const Address &a : self->answer_) {
            auto *ai = new addrinfo{};
            auto *ss = new sockaddr_storage{};
            ai->ai_family = a.family;
            ai->ai_socktype = SOCK_STREAM;
            ai->ai_protocol = IPPROTO_TCP;
            if (a.family == AF_INET6) {
                auto *s6 = reinterpret_cast<sockaddr_in6 *>(ss);
                s6->sin6_family = AF_INET6;
                s6->sin6_port = htons(uint16_t(a.port));
                inet_pton(AF_INET6, a.ip.c_str(), &s6->sin6_addr);
                ai->ai_addrlen = sizeof *s6;
            } else {
                auto *s4 = reinterpret_cast<sockaddr_in *>(ss);
                s4->sin_family = AF_INET;
                s4->sin_port = htons(uint16_t(a.port));
                inet_pton(AF_INET, a.ip.c_str(), &s4->sin_addr);
                ai->ai_addrlen = sizeof *s4;
            }
            ai->ai_addr = reinterpret_cast<sockaddr *>(ss);
            *tail = ai;
            tail = &ai->ai_next;
        }
        *res = head;
        return 0;
    }

    static void release(addrinfo *list) {
        while (list != nullptr) {
            addrinfo *next = list->ai_next;
            delete reinterpret_cast<sockaddr_storage *>(list->ai_addr);
            delete list;
            list = next;
        }
    }

    std::vector<Address> answer_;
    int error_ = 0;
    mutable std::mutex lock_;
    std::vector<std::string> hosts_;  // guarded by lock_
};
