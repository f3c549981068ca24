/*
 * Runs a single blocking request and sorts the way it ended into a Result. get() refuses any
 * address that is not https before it makes a handle; libcurl then drives the transfer and calls
 * back into receive, which passes body bytes to the caller's sink, and progress, which polls the
 * cancel flag. The two callbacks and get() share one Transfer, which lives on get()'s stack. The
 * URL helpers use libcurl's own parser instead of splitting text by hand.
 */
#include "Update/HTTPSFetch.h"

#include <curl/curl.h>

#include <algorithm>

#include "Network/CurlHandle.h"

namespace quarn::HTTPSFetch {

namespace {

constexpr long kMaximumRedirects = 10;

// Borrows the sink and the flag from get()'s arguments, which outlive it because the call blocks.
struct Transfer {
  const Sink* sink = nullptr;
  const std::atomic<bool>* cancelled = nullptr;
  bool sinkStopped = false;
};

size_t receive(char* data, size_t size, size_t count, void* context) {
  auto* transfer = static_cast<Transfer*>(context);
  const size_t length = size * count;
  if (!(*transfer->sink)(std::string_view(data, length))) {
    transfer->sinkStopped = true;
    // Ends the transfer with a write error; sinkStopped is what lets get() tell this from a
    // network failure.
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

// A result other than 0 makes libcurl stop with CURLE_ABORTED_BY_CALLBACK; without a flag the
// transfer cannot be cancelled.
int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(context);
  return transfer->cancelled && transfer->cancelled->load() ? 1 : 0;
}

std::string lowercase(std::string text) {
  // Taken as unsigned char because tolower is undefined for negative values other than EOF.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// A parsed URL; empty when the text is not an absolute one.
struct ParsedURL {
  explicit ParsedURL(const std::string& url) {
    // Schemes this libcurl cannot speak still parse, so schemeOf can name them. After a failure
    // the handle is null: part() gives nothing and the destructor does not free it again.
    if (handle && curl->url_set(handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
      curl->url_cleanup(handle);
      handle = nullptr;
    }
  }
  ~ParsedURL() {
    if (handle) curl->url_cleanup(handle);
  }
  std::optional<std::string> part(CURLUPart which, unsigned int flags = 0) const {
    char* text = nullptr;
    if (!handle || curl->url_get(handle, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    std::string value = text;
    curl->free(text);
    return value;
  }
  // Must stay above handle, whose initialiser uses it.
  const CurlLibrary* curl = CurlLibrary::shared();
  CURLU* handle = curl ? curl->url() : nullptr;
};

}  // namespace

std::optional<std::string> schemeOf(const std::string& url) {
  std::optional<std::string> scheme = ParsedURL(url).part(CURLUPART_SCHEME);
  if (scheme) *scheme = lowercase(*scheme);
  return scheme;
}

bool hasScheme(const std::string& url, std::initializer_list<std::string_view> schemes) {
  std::optional<std::string> scheme = schemeOf(url);
  return scheme && std::find(schemes.begin(), schemes.end(), *scheme) != schemes.end();
}

std::optional<std::string> decodedPath(const std::string& url) {
  // Escapes that decode to control bytes, such as %00, make libcurl refuse, and the result is
  // nothing.
  return ParsedURL(url).part(CURLUPART_PATH, CURLU_URLDECODE);
}

Result get(const std::string& url, const Options& options, const Sink& sink) {
  Result result;
  if (!hasScheme(url, {"https"})) {
    result.failure = Result::Failure::insecure;
    result.message = "Only HTTPS addresses are allowed: " + url;
    return result;
  }
  CurlHandle easy("https", options.inactivityLimit, options.caFile);
  if (!easy.get()) {
    result.failure = Result::Failure::transport;
    result.message = CurlHandle::kUnavailableMessage;
    return result;
  }
  Transfer transfer{&sink, options.cancelled.get()};
  CURL* handle = easy.get();
  const CurlLibrary& curl = easy.library();
  curl.easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl.easy_setopt(handle, CURLOPT_MAXREDIRS, kMaximumRedirects);
  easy.setCallbacks(receive, progress, &transfer);

  // What the response left behind is collected before the code is judged, so a failed transfer
  // still reports its status and address.
  const CURLcode code = curl.easy_perform(handle);
  long status = 0;
  curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  result.status = status;
  char* effective = nullptr;
  if (curl.easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
    result.effectiveURL = effective;
  // Request -1 means the last one of a redirect chain, so a redirect's own header is not taken.
  // The header belongs to the handle, hence the copy.
  curl_header* header = nullptr;
  if (curl.easy_header(handle, "Content-Disposition", 0, CURLH_HEADER, -1, &header) == CURLHE_OK && header)
    result.contentDisposition = header->value;

  if (code == CURLE_OK) return result;
  // Asked first: the code is then only a write error, which would otherwise fall through to
  // transport.
  if (transfer.sinkStopped) {
    result.failure = Result::Failure::sink;
  } else if (code == CURLE_ABORTED_BY_CALLBACK) {
    result.failure = Result::Failure::cancelled;
  } else if (code == CURLE_UNSUPPORTED_PROTOCOL) {
    result.failure = Result::Failure::insecure;
  } else {
    result.failure = Result::Failure::transport;
  }
  result.message = easy.failureText(code);
  return result;
}

}  // namespace quarn::HTTPSFetch
