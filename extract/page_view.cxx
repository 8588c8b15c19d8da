#include "extract/page_view.h"

#include "extract/line_scanner.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

// Extensions of static assets, in any case.
constexpr std::array<std::string_view, 18> kAssetExtensions = {
  "css",  "js",   "gif",   "jpg", "jpeg", "png", "bmp", "ico", "svg",
  "webp", "woff", "woff2", "ttf", "eot",  "map", "xml", "rss", "swf",
};
// Words that, anywhere in an agent and in any case, mark a program: crawlers
// (Googlebot, bingbot, Baiduspider, Yahoo! Slurp), uptime monitors
// (UptimeRobot, PRTG Network Monitor) and headless browsers (HeadlessChrome),
// which read pages for programs, never for people.
constexpr std::array<std::string_view, 6> kAgentMarkers = {
  "bot", "crawl", "spider", "slurp", "monitor", "headless",
};
// How default agents start, in any case: command-line clients and the HTTP
// libraries of Python, Go, Perl and Java, and a crawling framework, which
// scripts, scanners and monitors send unchanged.
constexpr std::array<std::string_view, 10> kToolPrefixes = {
  "curl/",        "Wget/", "python-requests/", "Python-urllib/",     "Go-http-client/",
  "libwww-perl/", "Java/", "okhttp/",          "Apache-HttpClient/", "Scrapy/",
};

constexpr char Lower(char c)
{
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool StartsWithFolded(std::string_view text, std::string_view word)
{
  if (text.size() < word.size()) {
    return false;
  }
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (Lower(text[i]) != Lower(word[i])) {
      return false;
    }
  }
  return true;
}

// An extension and its length in one number, to compare in one step.
constexpr std::uint64_t ExtensionKey(std::string_view extension)
{
  std::uint64_t key = extension.size();
  for (const char c : extension) {
    key = key << 8 | static_cast<unsigned char>(Lower(c));
  }
  return key;
}

constexpr std::size_t kLongestExtension = [] {
  std::size_t longest = 0;
  for (const std::string_view extension : kAssetExtensions) {
    longest = std::max(longest, extension.size());
  }
  return longest;
}();
static_assert(kLongestExtension < 8, "an extension's key holds its length and up to 7 bytes");

constexpr auto kAssetKeys = [] {
  std::array<std::uint64_t, kAssetExtensions.size()> keys{};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    keys[i] = ExtensionKey(kAssetExtensions[i]);
  }
  return keys;
}();

// The vector search below compares a marker's first and third letters,
// folding case by setting bit 0x20: that turns only a letter's two cases into
// one lowercase letter.
constexpr bool MarkersAreLowercaseWords()
{
  for (const std::string_view marker : kAgentMarkers) {
    if (marker.size() < 3) {
      return false;
    }
    for (const char c : marker) {
      if (c < 'a' || c > 'z') {
        return false;
      }
    }
  }
  return true;
}
static_assert(MarkersAreLowercaseWords(), "markers are lowercase words of three letters or more");

// Where the target of a GET or POST starts, when it is a path or an absolute
// http or https URL; 0 otherwise (the method comes first).
std::size_t PageTarget(std::string_view request)
{
  std::size_t start = 0;
  if (request.substr(0, 4) == "GET ") {
    start = 4;
  } else if (request.substr(0, 5) == "POST ") {
    start = 5;
  } else {
    return 0;
  }
  const std::string_view target = request.substr(start);
  const bool page = (!target.empty() && target[0] == '/') || StartsWithFolded(target, "http://") ||
                    StartsWithFolded(target, "https://");
  return page ? start : 0;
}

bool IsSuccess(int status)
{
  return (status >= 200 && status <= 299) || status == 304;
}

// The end of the path that starts at request[from]: the first space, query or
// fragment after it, or the request's end.
std::size_t PathEnd(std::string_view request, std::size_t from)
{
#if defined(__x86_64__)
  for (; from + 16 <= request.size(); from += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(request.data() + from));
    const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
                                                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8('?'))),
                                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8('#')));
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(ends));
    if (found != 0) {
      return from + static_cast<std::size_t>(__builtin_ctz(found));
    }
  }
#endif
  while (from < request.size() && request[from] != ' ' && request[from] != '?' &&
         request[from] != '#') {
    ++from;
  }
  return from;
}

// Whether the last segment of the target's path has an asset's extension.
bool IsAsset(std::string_view request, std::size_t target)
{
  const std::size_t end = PathEnd(request, target);
  std::size_t path = target;
  if (request[target] != '/') {
    // An absolute URL: its path starts at the first slash after "scheme://".
    const std::size_t authority = target + (Lower(request[target + 4]) == 's' ? 8 : 7);
    path = request.substr(0, end).find('/', authority);
    if (path == std::string_view::npos) {
      return false;
    }
  }
  // Only the last few bytes can hold an extension: look back for its dot. One
  // in an earlier segment gives an "extension" with a slash, which no asset's
  // is.
  const std::size_t stop = std::max(path, end - std::min(end, kLongestExtension + 1));
  for (std::size_t dot = end; dot-- > stop;) {
    if (request[dot] == '.') {
      const std::uint64_t key = ExtensionKey(request.substr(dot + 1, end - dot - 1));
      return std::find(kAssetKeys.begin(), kAssetKeys.end(), key) != kAssetKeys.end();
    }
  }
  return false;
}

// Whether an odd run of backslashes, none before from, comes just before
// text[at].
bool Escaped(std::string_view text, std::size_t from, std::size_t at)
{
  std::size_t backslashes = 0;
  while (at - backslashes > from && text[at - backslashes - 1] == '\\') {
    ++backslashes;
  }
  return backslashes % 2 == 1;
}

// The end of the quoted field whose text starts at text[from]: the first
// quote that no backslash escapes and that closes (older servers wrote quotes
// inside fields as they came); npos when none.
template<typename Closes>
std::size_t EndOfField(std::string_view text, std::size_t from, const Closes& closes)
{
  for (std::size_t quote = FindByte(text.data(), '"', from, text.size()); quote < text.size();
       quote = FindByte(text.data(), '"', quote + 1, text.size())) {
    if (!Escaped(text, from, quote) && closes(quote)) {
      return quote;
    }
  }
  return std::string_view::npos;
}

// The agent in ' "referer" "agent"' and what may follow; none when the text
// has no such fields.
std::optional<std::string_view> Agent(std::string_view afterSize)
{
  if (afterSize.size() < 2 || afterSize[0] != ' ' || afterSize[1] != '"') {
    return std::nullopt;
  }
  const std::size_t referer = EndOfField(
    afterSize, 2, [&](std::size_t quote) { return afterSize.substr(quote + 1, 2) == " \""; });
  if (referer == std::string_view::npos) {
    return std::nullopt;
  }
  const std::size_t begin = referer + 3;
  const std::size_t end = EndOfField(afterSize, begin, [&](std::size_t quote) {
    return quote + 1 == afterSize.size() || afterSize[quote + 1] == ' ';
  });
  if (end == std::string_view::npos) {
    return std::nullopt;
  }
  return afterSize.substr(begin, end - begin);
}

bool MarkerAt(std::string_view agent, std::size_t at)
{
  return std::any_of(kAgentMarkers.begin(), kAgentMarkers.end(), [&](std::string_view marker) {
    return StartsWithFolded(agent.substr(at), marker);
  });
}

bool HasMarker(std::string_view agent)
{
#if defined(__x86_64__)
  // Sixteen places at a time, the first and third letters of every marker
  // compared at once; the few places where both match are checked whole. The
  // last block ends with the agent, overlapping the one before.
  constexpr std::size_t kBlock = 16;
  if (agent.size() >= kBlock + 2) {
    const __m128i fold = _mm_set1_epi8(0x20);
    auto candidates = [&](std::size_t at) {
      const __m128i first =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(agent.data() + at)), fold);
      const __m128i third = _mm_or_si128(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(agent.data() + at + 2)), fold);
      __m128i found = _mm_setzero_si128();
      for (const std::string_view marker : kAgentMarkers) {
        found = _mm_or_si128(found,
                             _mm_and_si128(_mm_cmpeq_epi8(first, _mm_set1_epi8(marker[0])),
                                           _mm_cmpeq_epi8(third, _mm_set1_epi8(marker[2]))));
      }
      return static_cast<unsigned>(_mm_movemask_epi8(found));
    };
    const std::size_t last = agent.size() - kBlock - 2;
    for (std::size_t at = 0;; at = std::min(at + kBlock, last)) {
      for (unsigned bits = candidates(at); bits != 0; bits &= bits - 1) {
        if (MarkerAt(agent, at + static_cast<std::size_t>(__builtin_ctz(bits)))) {
          return true;
        }
      }
      if (at == last) {
        return false;
      }
    }
  }
#endif
  for (std::size_t at = 0; at + 3 <= agent.size(); ++at) {
    if (MarkerAt(agent, at)) {
      return true;
    }
  }
  return false;
}

bool IsCrawlerOrTool(std::string_view agent)
{
  return agent.empty() || agent == "-" ||
         std::any_of(kToolPrefixes.begin(),
                     kToolPrefixes.end(),
                     [&](std::string_view tool) { return StartsWithFolded(agent, tool); }) ||
         HasMarker(agent);
}

} // namespace

PageVerdict JudgePageView(std::string_view request, int status, std::string_view afterSize)
{
  const std::size_t target = PageTarget(request);
  if (target == 0) {
    return PageVerdict::NotPageRequest;
  }
  if (!IsSuccess(status)) {
    return PageVerdict::NotSuccess;
  }
  if (IsAsset(request, target)) {
    return PageVerdict::StaticAsset;
  }
  const std::optional<std::string_view> agent = Agent(afterSize);
  if (agent && IsCrawlerOrTool(*agent)) {
    return PageVerdict::CrawlerOrTool;
  }
  return PageVerdict::PageView;
}
