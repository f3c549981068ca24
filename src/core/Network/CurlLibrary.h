#pragma once
// libcurl, opened on the first request instead of at the program's start: with the TLS, Kerberos
// and directory libraries it pulls in it costs a start tens of milliseconds, and most sessions
// send nothing.
#include <curl/curl.h>

namespace quarn {

#define QUARN_CURL_FUNCTIONS(X)                                                                              \
  X(global_init) X(easy_init) X(easy_setopt) X(easy_perform) X(easy_cleanup) X(easy_getinfo) X(easy_strerror) \
  X(easy_header) X(slist_append) X(slist_free_all) X(url) X(url_cleanup) X(url_set) X(url_get) X(free)

struct CurlLibrary {
#define QUARN_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  QUARN_CURL_FUNCTIONS(QUARN_CURL_MEMBER)
#undef QUARN_CURL_MEMBER

  // The library, set up once for the process; null when it is missing or could not be set up.
  static const CurlLibrary* shared();
};

}  // namespace quarn
